// The desktop program's price-list tree and building view on the offscreen
// platform: filling the tree with a list that names every id, expanding it
// whole, and panning a large picture.

#include "app/main_window.h"
#include "model/price_tree.h"

#include <QApplication>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTreeView>

#include <benchmark/benchmark.h>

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

// A list that names all 65 536 ids, each an item of its own with a name made
// of Czech words and three materials.
void FillFullList(bv::Session& session) {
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
    for (std::int32_t id = 0; id <= 0xFFFF; ++id) {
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

void BM_FillPriceTree(benchmark::State& state) {
    Application();
    bv::app::TFormEnvironment environment = bv::app::TFormEnvironment::OfProgram();
    environment.DecimalSeparator = std::string(1, ',');
    environment.CollationLocale = "cs_CZ"; // as for a Czech user
    bv::app::TForm1 form(environment);
    form.show();
    QCoreApplication::processEvents();
    auto* log = form.findChild<bv::app::TLogMemo*>(QStringLiteral("Memo1"));
    auto* tree = form.findChild<bv::app::TPriceTreeModel*>(QStringLiteral("PriceTree"));
    FillFullList(form.session());
    for (auto _ : state) {
        form.ClearPriceTree();
        form.FillPriceTree();
        QCoreApplication::processEvents(); // paints the filled tree
        state.PauseTiming();
        log->Clear();
        state.ResumeTiming();
    }
    state.counters["top_lines"] = static_cast<double>(tree->TopLevelCount());
    state.counters["lines"] = static_cast<double>(tree->LineCount());
}
BENCHMARK(BM_FillPriceTree)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The part of the filling that builds and sorts the lines as data, for
// comparison with the whole.
void BM_BuildPriceTreeLines(benchmark::State& state) {
    bv::MemoryLog log;
    bv::Session session(log);
    FillFullList(session);
    for (auto _ : state) {
        auto lines = bv::BuildPriceTreeLines(session.prices, session.materials, std::string(1, ','),
                                             "cs_CZ");
        benchmark::DoNotOptimize(lines.data());
    }
}
BENCHMARK(BM_BuildPriceTreeLines)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_ExpandAndCollapseAll(benchmark::State& state) {
    Application();
    bv::app::TForm1 form;
    form.show();
    QCoreApplication::processEvents();
    FillFullList(form.session());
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
