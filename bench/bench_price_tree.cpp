// The desktop program's price-list tree and building view on the offscreen
// platform: filling the tree with a list that names every id (beside a plain
// list view of the same top-level lines), with one long name for every id,
// expanding it whole, and panning a large picture.

#include "app/main_window.h"
#include "model/price_tree.h"

#include <QApplication>
#include <QListView>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStringListModel>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

QApplication& Application() {
    static int argc = 1;
    static char name[] = "bench_price_tree";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Made once and kept to the end: the program's exit must not outlive it.
    static auto* application = new QApplication(argc, argv);
    return *application;
}

// A list that names the ids from 0 to last, each an item of its own with a
// name made of Czech words and three materials.
void FillList(bv::Session& session, std::int32_t last = 0xFFFF) {
    static const char* const kWords[] = {"Kamenná", "Dřevěná", "Cihlová", "Mramorová", "Hliněná",
                                         "zeď",     "podlaha", "střecha", "okno",      "dveře",
                                         "schody",  "sloup",   "římsa",   "čtvrtá",    "žulová",
                                         "Šikmá",   "Úzká",    "Řadová",  "Chodba",    "Hradba"};
    static const char* const kMaterials[] = {"Prkna", "Kámen",  "Malta", "Hřebíky",
                                             "Sklo",  "Železo", "Cihly", "Hlína"};
    constexpr std::size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);
    constexpr std::size_t kMaterialCount = sizeof(kMaterials) / sizeof(kMaterials[0]);
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::size_t>(seed >> 16);
    };
    session.prices.Clear();
    session.materials.Clear();
    for (std::int32_t id = 0; id <= last; ++id) {
        std::string name = kWords[next() % kWordCount];
        name += ' ';
        name += kWords[next() % kWordCount];
        name += ' ';
        name += std::to_string(next() % 1000);
        const auto record =
            session.prices.AddRecord({name, static_cast<std::int32_t>(next() % 500)});
        session.prices.Enter(id, id, record);
        std::vector<bv::MaterialLine> lines;
        for (int k = 0; k < 3; ++k) {
            lines.push_back(
                {kMaterials[next() % kMaterialCount], static_cast<double>(next() % 40) / 4.0});
        }
        session.materials.AddRun(id, id, session.materials.AddList(std::move(lines)));
    }
}

// The peak resident memory of the process so far, in MB.
double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The window as for a Czech user.
bv::app::TFormEnvironment CzechEnvironment() {
    bv::app::TFormEnvironment environment = bv::app::TFormEnvironment::OfProgram();
    environment.DecimalSeparator = std::string(1, ',');
    environment.CollationLocale = "cs_CZ";
    return environment;
}

// The shown window with its log and its tree.
struct ShownWindow {
    ShownWindow() : form(CzechEnvironment()) {
        form.show();
        QCoreApplication::processEvents();
        log = form.findChild<bv::app::TLogMemo*>(QStringLiteral("Memo1"));
        tree = form.findChild<bv::app::TPriceTreeModel*>(QStringLiteral("PriceTree"));
    }

    // Each iteration clears the tree, fills it from the session's tables and
    // paints it; the log is emptied outside the timing.
    void Refill(benchmark::State& state) {
        for (auto _ : state) {
            form.ClearPriceTree();
            form.FillPriceTree();
            QCoreApplication::processEvents(); // paints the filled tree
            state.PauseTiming();
            log->Clear();
            state.ResumeTiming();
        }
    }

    bv::app::TForm1 form;
    bv::app::TLogMemo* log = nullptr;
    bv::app::TPriceTreeModel* tree = nullptr;
};

// Filling the tree with a list of the ids from 0 to the argument.
void BM_FillPriceTree(benchmark::State& state) {
    Application();
    ShownWindow window;
    FillList(window.form.session(), static_cast<std::int32_t>(state.range(0)));
    window.Refill(state);
    const bv::app::TPriceTreeModel* tree = window.tree;
    state.counters["top_lines"] = static_cast<double>(tree->TopLevelCount());
    state.counters["lines"] = static_cast<double>(tree->LineCount());
    state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_FillPriceTree)->Arg(999)->Arg(0xFFFF)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The floor of the filling: the same top-level lines, already sorted, shown
// by a plain list view of a string list in the same window, made from the
// texts and cleared each time.
void BM_StringListView(benchmark::State& state) {
    Application();
    std::vector<std::string> texts;
    {
        bv::MemoryLog log;
        bv::Session session(log);
        FillList(session, static_cast<std::int32_t>(state.range(0)));
        const bv::PriceTree tree =
            bv::PriceTree::Build(session.prices, session.materials, ",", "cs_CZ");
        for (std::size_t row = 0; row < tree.Size(); ++row) {
            texts.push_back(tree.Text(row));
        }
    }
    bv::app::TForm1 form(CzechEnvironment());
    form.show();
    auto* treeView = form.findChild<QTreeView*>(QStringLiteral("TreeView"));
    QListView view(treeView->parentWidget());
    view.setGeometry(treeView->geometry());
    view.setUniformItemSizes(true);
    QStringListModel model;
    view.setModel(&model);
    view.show();
    view.raise();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        model.setStringList({});
        QStringList lines;
        lines.reserve(static_cast<qsizetype>(texts.size()));
        for (const std::string& text : texts) {
            lines.push_back(QString::fromStdString(text));
        }
        model.setStringList(lines);
        view.setCurrentIndex(model.index(0));
        QCoreApplication::processEvents(); // paints the filled list
    }
    state.counters["top_lines"] = static_cast<double>(model.rowCount());
}
BENCHMARK(BM_StringListView)->Arg(999)->Arg(0xFFFF)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Every id of one item with a name of the argument's length: the tree holds
// the name once. Its bytes and the peak memory of the process are reported.
void BM_FillPriceTreeOneLongName(benchmark::State& state) {
    Application();
    ShownWindow window;
    bv::Session& session = window.form.session();
    std::string name;
    while (name.size() < static_cast<std::size_t>(state.range(0))) {
        name += "Kamenná zeď ";
    }
    name.resize(static_cast<std::size_t>(state.range(0)));
    const auto record = session.prices.AddRecord({name, 10});
    session.prices.Enter(0, 0xFFFF, record);
    session.materials.AddRun(0, 0xFFFF, session.materials.AddList({{"Prkna", 2.5}}));
    window.Refill(state);
    state.counters["tree_MB"] =
        static_cast<double>(window.tree->Tree().BytesHeld()) / (1024.0 * 1024.0);
    state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_FillPriceTreeOneLongName)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The part of the filling that builds and sorts the lines as data, for
// comparison with the whole.
void BM_BuildPriceTreeLines(benchmark::State& state) {
    bv::MemoryLog log;
    bv::Session session(log);
    FillList(session);
    for (auto _ : state) {
        auto tree =
            bv::PriceTree::Build(session.prices, session.materials, std::string(1, ','), "cs_CZ");
        benchmark::DoNotOptimize(tree.Size());
    }
}
BENCHMARK(BM_BuildPriceTreeLines)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_ExpandAndCollapseAll(benchmark::State& state) {
    Application();
    bv::app::TForm1 form;
    form.show();
    QCoreApplication::processEvents();
    FillList(form.session());
    form.FillPriceTree();
    auto* expand = form.findChild<QPushButton*>(QStringLiteral("btnExpand"));
    auto* collapse = form.findChild<QPushButton*>(QStringLiteral("btnCollapse"));
    for (auto _ : state) {
        expand->click();
        QCoreApplication::processEvents();
        collapse->click();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ExpandAndCollapseAll)->Unit(benchmark::kMillisecond);

// One step of panning a 10 000 x 10 000 picture: the scroll and the repaint
// of the view.
void BM_PanLargePicture(benchmark::State& state) {
    Application();
    bv::app::TForm1 form;
    form.show();
    QCoreApplication::processEvents();
    auto* view = form.findChild<bv::app::TImgView*>(QStringLiteral("ImgView"));
    bv::Bitmap32& bitmap = view->Bitmap();
    bitmap.SetSize(10000, 10000);
    for (std::size_t k = 0; k < bitmap.pixels.size(); ++k) {
        bitmap.pixels[k] = 0xFF000000u | static_cast<std::uint32_t>(k * 2654435761u >> 8);
    }
    view->BitmapChanged();
    QResizeEvent resize(form.size(), form.size()); // places the logo, as after a drawing
    QCoreApplication::sendEvent(&form, &resize);
    QCoreApplication::processEvents();
    int step = 0;
    for (auto _ : state) {
        const int dx = (step / 500) % 2 == 0 ? 7 : -7;
        view->ScrollBy(dx, dx / 2);
        QCoreApplication::processEvents(); // paints what the step exposed
        ++step;
    }
    benchmark::DoNotOptimize(view->horizontalScrollBar()->value());
}
BENCHMARK(BM_PanLargePicture)->Unit(benchmark::kMicrosecond);

} // namespace
