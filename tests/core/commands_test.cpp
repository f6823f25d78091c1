// The commands' flows over a session, with a host that records the window's
// steps in the same timeline as the log's lines.

#include "core/commands.h"

#include "building/func_multi.h"

#include "core/program_settings.h"
#include "core/session.h"
#include "support/temp_dir.h"
#include "tools/errors.h"
#include "tools/text_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The log's lines and the pauses for pending messages, in order.
class Timeline : public bv::Log {
public:
    void Add(const std::string& line) override { events.push_back(line); }
    void Clear() override { events.clear(); }
    std::size_t Count() const override { return events.size(); }
    void ProcessPendingMessages() override { events.push_back("<pending>"); }

    Lines events;
};

// The window's steps, recorded between the log's lines.
class RecordingHost : public bv::CommandHost {
public:
    RecordingHost(bv::Session& session, Timeline& timeline)
        : session_(session), timeline_(timeline) {}

    std::optional<std::string> ChooseFile(const bv::FileRequest& request) override {
        timeline_.events.push_back("<dialog " + request.filter +
                                   (request.initialDir ? " in " + *request.initialDir : "") + ">");
        if (answers.empty()) {
            ++unexpected;
            return std::nullopt;
        }
        std::optional<std::string> answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void ClearPriceTree() override { timeline_.events.push_back("<clear tree>"); }
    void DisableTreeButtons() override { timeline_.events.push_back("<tree buttons off>"); }
    // The flag is the core's to set, after the tree.
    void FillPriceTree() override {
        timeline_.events.push_back(session_.PricesLoaded ? "<fill tree, flag set before>"
                                                         : "<fill tree>");
    }
    void UpdatePriceButton() override {
        timeline_.events.push_back(session_.PricesLoaded && session_.BuildingLoaded
                                       ? "<price button on>"
                                       : "<price button off>");
    }
    bv::DrawSwitch& ArtSwitch() override { return drawSwitch; }
    bool DrawWanted() override { return drawSwitch.checked; }
    void ShowBuilding() override { timeline_.events.push_back("<draw>"); }
    void ShowBusy(bool busy) override { timeline_.events.push_back(busy ? "<busy>" : "<idle>"); }
    // Kept beside the timeline, whose expectations it leaves as they are:
    // BuildingLoaded and the number of events before it, for each call.
    void ImportEnded() override {
        importsEnded.emplace_back(session_.BuildingLoaded, timeline_.events.size());
    }

    // Answers of the file dialogs to come; nothing: cancelled.
    std::deque<std::optional<std::string>> answers;
    int unexpected = 0;
    bv::PlainDrawSwitch drawSwitch;
    std::vector<std::pair<bool, std::size_t>> importsEnded;

private:
    bv::Session& session_;
    Timeline& timeline_;
};

const char* const kList = R"(<?xml version="1.0" encoding="UTF-8"?>
<prices>
  <item id="1302" name="Kamenná dlažba" price="55">
    <piece amount="3" material="Kámen"/>
  </item>
</prices>
)";
const char* const kEmptyList = "<?xml version=\"1.0\"?>\n<prices>\n</prices>\n";
const char* const kDesign = "6 version\n1 template id\n-1 item version\n1 components\n"
                            "1302 0 0 0 0\n";
// Text exports that only the count line of line 3 makes one: free lines
// before it, and words after the count.
const char* const kFreeLines = "Muj dum\nautor: Jan\n\n3 dily\n1302 0 0 0 0\n1302 1 0 0 0\n"
                               "1302 2 0 0 0\n";
const char* const kNumComponents = "6 version\n1 template id\n-1 item version\n"
                                   "3 num components\n1302 0 0 0 0\n1302 1 0 0 0\n"
                                   "1302 2 0 0 0\n";

const Lines kListLoaded{"Načteno itemů: 1", "Načteno materiálů: 1"};
const Lines kNoFiles{"Nebyly nalezeny všechny potřebné soubory:",
                     "art.mul, artidx.mul, bvart.mul, bvartidx.mul"};

Lines Joined(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

class CommandsTest : public ::testing::Test {
protected:
    // Writes the four art files into folder (which it makes).
    static void WriteArt(const fs::path& folder) {
        fs::create_directories(folder);
        for (const char* name : {"artidx.mul", "art.mul", "bvartidx.mul", "bvart.mul"}) {
            std::ofstream(folder / name, std::ios::binary) << "contents of " << name;
        }
    }

    std::string Folder(const std::string& name) const { return (dir.path() / name).string() + "/"; }

    bv::test::TempDir dir;
    Timeline log;
    bv::Session session{log};
    RecordingHost host{session, log};
    bv::ProgramSettings settings;
    bv::PriceListDownloader client;
    // No deployment file: a download fails before it connects.
    bv::DownloadSource source{client, {(dir.path() / "none.deploy.ini").string()}};
};

// Opening a price list: every way out of the command, and what each one
// leaves of the earlier list and the flags.
TEST_F(CommandsTest, OpenPriceList) {
    const std::string good = dir.Write("prices.xml", kList);
    const std::string empty = dir.Write("empty.xml", kEmptyList);
    const std::string broken = dir.Write("broken.xml", "<prices><item");
    const std::string noPieces =
        dir.Write("nopieces.xml", "<prices><item id='1,2' name='Okno' price='5'/></prices>");
    const Lines start{"Výběr ceníku staveb ...", "<pending>",
                      "<dialog Definice cen|prices.xml in " + dir.path().string() + "/saved>"};
    const Lines reload{"<clear tree>", "<tree buttons off>"};
    struct Case {
        const char* name;
        std::optional<std::string> answer;
        Lines after;
        bool pricesLoaded;
        bool loadFailed;
    };
    const Case cases[] = {
        {"cancelled", std::nullopt, {"Přerušeno !!!"}, true, false},
        {"empty name", "", {"Soubor neexistuje !!!"}, true, false},
        {"a list", good, Joined({reload, kListLoaded, {"<fill tree>", "<price button on>"}}), true,
         false},
        {"an empty list", empty,
         Joined({reload,
                 {"Načteno itemů: 0", "Načteno materiálů: 0"},
                 {"Ceník nesmí být prázdný !!!"}}),
         false, false},
        {"items with ids but no pieces", noPieces,
         Joined({reload,
                 {"Načteno itemů: 2", "Načteno materiálů: 0"},
                 {"Ceník nesmí být prázdný !!!"}}),
         false, false},
        {"a broken list", broken, {}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.events.clear();
        session.PricesLoaded = true; // an earlier list is shown
        session.BuildingLoaded = true;
        session.LoadFailed = false;
        settings.PricesPath = dir.path().string() + "/saved/prices.xml";
        host.answers = {c.answer};
        bv::OpenPriceList(session, host, settings);
        if (c.loadFailed) {
            // The loader's own message follows the cleared tree.
            ASSERT_GE(log.events.size(), start.size() + reload.size() + 1);
            EXPECT_EQ(Lines(log.events.begin(), log.events.begin() + 5), Joined({start, reload}));
            EXPECT_EQ(log.events.back().find('<'), std::string::npos);
        } else {
            EXPECT_EQ(log.events, Joined({start, c.after}));
        }
        EXPECT_EQ(session.PricesLoaded, c.pricesLoaded);
        EXPECT_EQ(session.LoadFailed, c.loadFailed);
        // Why a list was not taken comes back as data, not only as lines.
        if (c.answer && !c.answer->empty() && !c.pricesLoaded) {
            ASSERT_FALSE(session.PriceListProblems.empty());
            EXPECT_EQ(session.PriceListProblems.back(), log.events.back());
        } else if (c.pricesLoaded && c.answer && !c.answer->empty()) {
            EXPECT_TRUE(session.PriceListProblems.empty());
        }
    }
    EXPECT_EQ(host.unexpected, 0);
}

// The saved list at start: no tree to clear and no price button, and the
// empty-list message in its place.
TEST_F(CommandsTest, SavedListAtStart) {
    EXPECT_TRUE(bv::LoadSavedPriceList(session, host, dir.Write("prices.xml", kList)));
    EXPECT_EQ(
        log.events,
        Joined({{"Načítání ceníku ze souboru ...", "<pending>"}, kListLoaded, {"<fill tree>"}}));
    EXPECT_TRUE(session.PricesLoaded);

    log.events.clear();
    bv::Session fresh(log);
    RecordingHost freshHost(fresh, log);
    EXPECT_FALSE(bv::LoadSavedPriceList(fresh, freshHost, dir.Write("empty.xml", kEmptyList)));
    EXPECT_EQ(log.events, (Lines{"Načítání ceníku ze souboru ...", "<pending>", "Načteno itemů: 0",
                                 "Načteno materiálů: 0", "Ceník nesmí být prázdný !!!"}));
    EXPECT_FALSE(fresh.PricesLoaded);
}

// Importing a design: the dialog keeps its folder, and the building is
// drawn only when the switch is ticked and the art is loaded.
TEST_F(CommandsTest, ImportBuilding) {
    const std::string design = dir.Write("house.txt", kDesign);
    const std::string broken = dir.Write("broken.txt", "not a design\n");
    const Lines start{"Import stavby ...", "<dialog UO Architect TXT|*.txt>"};
    struct Case {
        const char* name;
        std::optional<std::string> answer;
        bool ticked;
        bool graphics;
        Lines after;
        bool buildingLoaded;
    };
    const Case cases[] = {
        {"cancelled", std::nullopt, true, true, {"Přerušeno !!!"}, true},
        {"empty name", "", true, true, {"Soubor neexistuje !!!"}, true},
        {"drawn",
         design,
         true,
         true,
         {"Kreslení stavby ...", "<draw>", "Hotovo.", "<price button on>"},
         true},
        {"unticked", design, false, true, {"Hotovo.", "<price button on>"}, true},
        {"no art", design, true, false, {"Hotovo.", "<price button on>"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.events.clear();
        session.PricesLoaded = true;
        session.BuildingLoaded = true; // an earlier building
        session.GraphicsLoaded = c.graphics;
        host.drawSwitch.checked = c.ticked;
        host.answers = {c.answer};
        bv::ImportBuilding(session, host, bv::kTxtDesign);
        EXPECT_EQ(log.events, Joined({start, c.after}));
        EXPECT_EQ(session.BuildingLoaded, c.buildingLoaded);
    }

    // A failed import after a good one: the flag goes, the button stays.
    log.events.clear();
    host.answers = {broken};
    bv::ImportBuilding(session, host, bv::kTxtDesign);
    EXPECT_FALSE(session.BuildingLoaded);
    EXPECT_TRUE(session.LoadFailed);
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "<price button on>"), 0);
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "Hotovo."), 0);
    EXPECT_EQ(host.unexpected, 0);
}

// Every import that reads a file ends by telling the host, after its last
// line and step, with BuildingLoaded as the import left it; a dialog that
// gives no file is no import.
TEST_F(CommandsTest, ImportEndedComesLast) {
    const std::string design = dir.Write("house.txt", kDesign);
    const std::string broken = dir.Write("broken.txt", "not a design\n");
    struct Case {
        const char* name;
        std::optional<std::string> answer;
        std::vector<bool> ended; // BuildingLoaded at each call
    };
    const Case cases[] = {
        {"imported", design, {true}},
        {"failed", broken, {false}},
        {"cancelled", std::nullopt, {}},
        {"empty name", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.events.clear();
        host.importsEnded.clear();
        session.GraphicsLoaded = true;
        host.drawSwitch.checked = true;
        host.answers = {c.answer};
        bv::ImportBuilding(session, host, bv::kTxtDesign);
        std::vector<bool> ended;
        for (const auto& [loaded, at] : host.importsEnded) {
            ended.push_back(loaded);
            EXPECT_EQ(at, log.events.size());
        }
        EXPECT_EQ(ended, c.ended);
    }
    // A dropped design is imported by the same steps.
    host.importsEnded.clear();
    bv::OpenDroppedFiles(session, host, {design});
    ASSERT_EQ(host.importsEnded.size(), 1u);
    EXPECT_TRUE(host.importsEnded[0].first);
}

// The menu's two commands keep their importer whatever the chosen file
// holds; a design given by name goes by the one rule: a forced kind first,
// then a text export or a UOA file by ".uoa", any other name TXT.
TEST_F(CommandsTest, DesignKindOfTheMenuAndOfANamedFile) {
    const std::string txtNamedUoa = dir.Write("dum.uoa", kDesign);
    const std::string uoaNamedTxt = dir.Write("dum.txt", std::string("\x02\x00", 2));
    const std::string note = dir.Write("note.txt", "a note");
    const std::string freeLines = dir.Write("free.txt", kFreeLines);
    const std::string numTxt = dir.Write("num.txt", kNumComponents);
    const std::string numUoa = dir.Write("num.uoa", kNumComponents);
    const Lines imported{"Hotovo.", "<price button off>"};
    const Lines badVersion{"Špatná verze souboru !!!"};
    const Lines badText{"Chyba při zpracování souboru !!!"};
    struct Case {
        const char* name;
        const bv::DesignFormat* menu; // or by name
        std::string file;
        std::optional<bv::DesignKind> forced;
        Lines events;
    };
    const Case cases[] = {
        {"Ctrl+U, a text export", &bv::kUoaDesign, txtNamedUoa, std::nullopt, badVersion},
        {"Ctrl+T, a UOA file", &bv::kTxtDesign, uoaNamedTxt, std::nullopt, badText},
        {"Ctrl+T, a text export", &bv::kTxtDesign, txtNamedUoa, std::nullopt, imported},
        {"by name, a text export named .uoa", nullptr, txtNamedUoa, std::nullopt, imported},
        {"by name, a UOA file named .txt", nullptr, uoaNamedTxt, std::nullopt, badText},
        {"by name, a note named .txt", nullptr, note, std::nullopt, badText},
        {"by name, free header lines", nullptr, freeLines, std::nullopt, imported},
        {"by name, num components, .txt", nullptr, numTxt, std::nullopt, imported},
        {"by name, num components, .uoa", nullptr, numUoa, std::nullopt, imported},
        {"forced UOA", nullptr, txtNamedUoa, bv::DesignKind::Uoa, badVersion},
        {"forced UOA, named .txt", nullptr, uoaNamedTxt, bv::DesignKind::Uoa, badVersion},
        {"forced TXT, no design", nullptr, note, bv::DesignKind::Txt, badText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bv::Session fresh(log);
        RecordingHost freshHost(fresh, log);
        log.events.clear();
        if (c.menu != nullptr) {
            freshHost.answers = {c.file};
            bv::ImportBuilding(fresh, freshHost, *c.menu);
            ASSERT_GE(log.events.size(), 2u);
            log.events.erase(log.events.begin(), log.events.begin() + 2); // line and dialog
        } else {
            bv::OpenDesignFile(fresh, freshHost, c.file, c.forced);
        }
        EXPECT_EQ(log.events, c.events);
        EXPECT_EQ(fresh.BuildingLoaded, c.events == imported);
        EXPECT_EQ(fresh.LoadFailed, c.events != imported);
    }
    EXPECT_EQ(bv::kUoaDesign.filter, std::string("UO Architect UOA|*.uoa"));
    EXPECT_EQ(bv::kTxtDesign.filter, std::string("UO Architect TXT|*.txt"));
}

TEST(FolderWithoutSeparator, CutsAtTheLastSlash) {
    EXPECT_EQ(bv::FolderWithoutSeparator(""), "");
    EXPECT_EQ(bv::FolderWithoutSeparator("prices.xml"), "");
    EXPECT_EQ(bv::FolderWithoutSeparator("/prices.xml"), "/");
    EXPECT_EQ(bv::FolderWithoutSeparator("/ceny/stare/prices.xml"), "/ceny/stare");
    EXPECT_EQ(bv::FolderWithoutSeparator("/ceny/"), "/ceny");
}

// Loading the art files: the dialog opens in the art folder; a load that
// does not find the files leaves the earlier art loaded, one that finds
// them but cannot read them leaves none.
TEST_F(CommandsTest, LoadArt) {
    const std::string good = Folder("art");
    WriteArt(good);
    const std::string unreadable = Folder("unreadable");
    WriteArt(unreadable);
    // A file whose reading fails for any user: the process's own memory
    // cannot be read from its start.
    fs::remove(unreadable + "bvart.mul");
    fs::create_symlink("/proc/self/mem", unreadable + "bvart.mul");
    const Lines start{"Výběr grafických souborů ...", "<pending>",
                      "<dialog Ultima Online soubory|art.mul;artidx.mul;bvart.mul;bvartidx.mul "
                      "in /hry/uo/>"};
    const Lines loading{"Nahrávám grafické soubory do paměti ...", "<pending>"};
    struct Case {
        const char* name;
        std::optional<std::string> answer;
        Lines after;
        bool graphicsLoaded;
        bool ticked;
    };
    const Case cases[] = {
        {"cancelled", std::nullopt, {"Přerušeno !!!"}, true, true},
        {"empty name", "", {"Přerušeno !!!"}, true, true},
        {"a folder without the files", Folder("none") + "art.mul", Joined({loading, kNoFiles}),
         true, true},
        {"a failed reload", unreadable + "art.mul",
         Joined({loading, {"Chyba při nahrávání souborů !!!"}}), false, false},
        {"a good load", good + "artidx.mul", Joined({loading, {"Hotovo."}}), true, true},
    };
    if (!fs::exists("/proc/self/mem")) {
        GTEST_SKIP() << "no /proc";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.events.clear();
        session.GraphicsLoaded = true; // art loaded before
        host.drawSwitch.enabled = true;
        host.drawSwitch.checked = true;
        settings.GraphicPath = "/hry/uo/";
        host.answers = {c.answer};
        bv::LoadArt(session, host, settings);
        EXPECT_EQ(log.events, Joined({start, c.after}));
        EXPECT_EQ(session.GraphicsLoaded, c.graphicsLoaded);
        EXPECT_EQ(host.drawSwitch.checked, c.ticked);
    }
}

// A download that fails changes nothing but the log, and the window is
// busy only while it runs.
TEST_F(CommandsTest, FailedDownloadChangesNothing) {
    session.PricesLoaded = true;
    settings.PricesPath = dir.Write("prices.xml", kList);
    settings.RewritePrices = true;
    EXPECT_FALSE(bv::DownloadPriceList(session, host, settings, source));
    ASSERT_GE(log.events.size(), 4u);
    EXPECT_EQ(log.events.front(), "<busy>");
    EXPECT_EQ(log.events.back(), "<idle>");
    const auto failure = std::find(log.events.begin(), log.events.end(), "Chyba !!!");
    ASSERT_NE(failure, log.events.end());
    // the download's reason comes back as the session's, line for line
    EXPECT_EQ(session.PriceListProblems, Lines(failure, log.events.end() - 1));
    EXPECT_TRUE(session.PricesLoaded);
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "<clear tree>"), 0);
}

// A target that cannot be prepared leaves as an error, and the window is
// no longer busy.
TEST_F(CommandsTest, UnpreparedTargetLeavesAsAnError) {
    settings.PricesPath = (dir.path() / "no such folder" / "prices.xml").string();
    settings.RewritePrices = true;
    EXPECT_ANY_THROW(bv::DownloadPriceList(session, host, settings, source));
    EXPECT_EQ(log.events, (Lines{"<busy>", "<idle>"}));
}

// The start-up's decision: what the settings and the command line choose.
TEST_F(CommandsTest, StartUpDecides) {
    const std::string saved = dir.Write("prices.xml", kList);
    const std::string other = dir.Write("other.xml", kList);
    const std::string art = Folder("art");
    WriteArt(art);
    enum class Does { Nothing, Download, LoadSaved, LoadOther };
    struct Case {
        const char* name;
        bool download;
        bool open;
        bool rewrite;
        std::string pricesPath;
        bv::StartupOptions options;
        Does does;
    };
    const Case cases[] = {
        {"nothing chosen", false, false, false, saved, {}, Does::Nothing},
        {"both chosen", true, true, false, saved, {}, Does::Nothing},
        {"download", true, false, false, saved, {}, Does::Download},
        {"saved list", false, true, false, saved, {}, Does::LoadSaved},
        {"saved list, rewrite set by hand", false, true, true, saved, {}, Does::LoadSaved},
        {"saved list missing", false, true, false, saved + ".gone", {}, Does::Nothing},
        {"no saved list", false, true, false, "", {}, Does::Nothing},
        {"the command line's list", true, false, false, saved, {"", other, ""}, Does::LoadOther},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bv::Session fresh(log);
        RecordingHost freshHost(fresh, log);
        log.events.clear();
        settings.DownloadPrices = c.download;
        settings.OpenPrices = c.open;
        settings.RewritePrices = c.rewrite;
        settings.PricesPath = c.pricesPath;
        bv::StartUp(fresh, freshHost, settings, c.options, source);
        const auto has = [&](const std::string& event) {
            return std::find(log.events.begin(), log.events.end(), event) != log.events.end();
        };
        EXPECT_EQ(has("<busy>"), c.does == Does::Download);
        EXPECT_EQ(has("Načítání ceníku ze souboru ..."),
                  c.does == Does::LoadSaved || c.does == Does::LoadOther);
        EXPECT_EQ(fresh.PricesLoaded, c.does == Does::LoadSaved || c.does == Does::LoadOther);
        if (c.does == Does::Nothing) {
            EXPECT_EQ(log.events, Lines{});
        }
    }
}

// The art at start: the command line's folder before the settings' one,
// and the settings' folder also when it is empty.
TEST_F(CommandsTest, StartUpLoadsTheArt) {
    const std::string art = Folder("art");
    WriteArt(art);
    struct Case {
        const char* name;
        bool loadFiles;
        std::string graphicPath;
        std::string artFolder;
        Lines lines;
        bool loaded;
    };
    const Lines loading{"Nahrávám grafické soubory do paměti ...", "<pending>"};
    const Case cases[] = {
        {"not asked", false, art, "", {}, false},
        {"asked", true, art, "", Joined({loading, {"Hotovo."}}), true},
        {"asked, no folder", true, "", "", Joined({loading, kNoFiles}), false},
        {"the command line's folder", false, Folder("none"), art, Joined({loading, {"Hotovo."}}),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bv::Session fresh(log);
        RecordingHost freshHost(fresh, log);
        log.events.clear();
        settings.LoadFiles = c.loadFiles;
        settings.GraphicPath = c.graphicPath;
        bv::StartUp(fresh, freshHost, settings, {c.artFolder, "", ""}, source);
        EXPECT_EQ(log.events, c.lines);
        EXPECT_EQ(fresh.GraphicsLoaded, c.loaded);
        EXPECT_EQ(freshHost.drawSwitch.checked, c.loaded);
    }
}

// The command line's design is imported last, after the art and the list,
// so that it is drawn and can be priced at once.
TEST_F(CommandsTest, StartUpImportsTheDesignLast) {
    const std::string art = Folder("art");
    WriteArt(art);
    const std::string prices = dir.Write("prices.xml", kList);
    // the text export's header decides, not the name
    const std::string design = dir.Write("house.uoa", kDesign);
    host.drawSwitch.checked = true;
    bv::StartUp(session, host, settings, {art, prices, design}, source);
    const Lines expected =
        Joined({{"Nahrávám grafické soubory do paměti ...", "<pending>", "Hotovo.",
                 "Načítání ceníku ze souboru ...", "<pending>"},
                kListLoaded,
                {"<fill tree>", "Kreslení stavby ...", "<draw>", "Hotovo.", "<price button on>"}});
    EXPECT_EQ(log.events, expected);
    EXPECT_TRUE(session.BuildingLoaded);
    EXPECT_EQ(bv::ReadComponents(session.building, 0).size(), 1u);

    // A file that is no text export fails as one, and the rest of the
    // start-up stands.
    bv::Session fresh(log);
    RecordingHost freshHost(fresh, log);
    log.events.clear();
    bv::StartUp(fresh, freshHost, settings, {"", "", dir.Write("notes.txt", "a note")}, source);
    EXPECT_EQ(log.events, Lines{"Chyba při zpracování souboru !!!"});
    EXPECT_FALSE(fresh.BuildingLoaded);

    // A load that leaves with an error (a download whose target cannot be
    // prepared) still lets the design be tried; the first error is the one
    // that leaves the start-up.
    setenv("TEMP", (dir.path() / "no such folder").c_str(), 1);
    const auto errorOf = [](const auto& run) {
        try {
            run();
        } catch (const bv::FileError& e) {
            return std::string(e.what());
        }
        return std::string("(none)");
    };
    settings.DownloadPrices = true;
    const std::string downloadError =
        errorOf([&] { bv::DownloadPriceList(fresh, freshHost, settings, source); });
    const std::string missing = (dir.path() / "missing.txt").string();
    const std::string designError = errorOf([&] { bv::ReadFileBytes(missing); });
    ASSERT_NE(downloadError, designError);
    struct Case {
        const char* name;
        bool download;
        std::string design;
        std::string error;
        bool buildingLoaded;
    };
    const Case cases[] = {
        {"the load fails", true, design, downloadError, true},
        {"both fail", true, missing, downloadError, false},
        {"the design fails", false, missing, designError, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bv::Session third(log);
        RecordingHost thirdHost(third, log);
        settings.DownloadPrices = c.download;
        EXPECT_EQ(errorOf([&] {
                      bv::StartUp(third, thirdHost, settings, {"", "", c.design}, source);
                  }),
                  c.error);
        EXPECT_EQ(third.BuildingLoaded, c.buildingLoaded);
    }
    unsetenv("TEMP");
}

// Files dropped on the window: the first list (".xml") and the first design
// (any other file), each by its command's flow; the others are passed over.
TEST_F(CommandsTest, DroppedFiles) {
    const std::string list = dir.Write("prices.xml", kList);
    const std::string secondList = dir.Write("second.xml", kEmptyList);
    const std::string txt = dir.Write("house.txt", kDesign);
    const std::string txtNamedUoa = dir.Write("dum.uoa", kDesign);
    const std::string uoa = dir.Write("bad.uoa", std::string("\x02\x00", 2));
    const std::string note = dir.Write("note.pdf", "%PDF");
    const std::string plainTxt = dir.Write("readme.txt", "no design");
    const std::string freeLines = dir.Write("free.txt", kFreeLines);
    const std::string numTxt = dir.Write("num.txt", kNumComponents);
    const std::string numUoa = dir.Write("num.uoa", kNumComponents);
    const std::string folderNamedUoa = (dir.path() / "folder.uoa").string();
    fs::create_directory(folderNamedUoa);
    const Lines listOpened = Joined({{"<clear tree>", "<tree buttons off>"},
                                     kListLoaded,
                                     {"<fill tree>", "<price button off>"}});
    const Lines imported{"Hotovo.", "<price button off>"};
    const Lines importedPriced{"Hotovo.", "<price button on>"};
    struct Case {
        const char* name;
        std::vector<std::string> files;
        Lines events;
        bool pricesLoaded;
        bool buildingLoaded;
        bool fileError = false;
    };
    const Case cases[] = {
        {"a design", {txt}, imported, false, true},
        {"a design named .uoa that is a text export", {txtNamedUoa}, imported, false, true},
        {"a UOA file", {uoa}, {"Špatná verze souboru !!!"}, false, false},
        {"a price list", {list}, listOpened, true, false},
        {"free header lines", {freeLines}, imported, false, true},
        {"num components, .txt", {numTxt}, imported, false, true},
        {"num components, .uoa", {numUoa}, imported, false, true},
        {"any other file is a text export",
         {note},
         {"Chyba při zpracování souboru !!!"},
         false,
         false},
        {"a text file that is no design",
         {plainTxt},
         {"Chyba při zpracování souboru !!!"},
         false,
         false},
        {"the first of each kind",
         {txt, secondList, list, uoa, note, plainTxt},
         Joined({{"<clear tree>", "<tree buttons off>", "Načteno itemů: 0", "Načteno materiálů: 0",
                  "Ceník nesmí být prázdný !!!"},
                 imported}),
         false,
         true},
        {"a list and a design", {txt, list}, Joined({listOpened, importedPriced}), true, true},
        // its reading's error, after the list, as the import of a chosen file
        {"an unreadable design", {folderNamedUoa, txt, list}, listOpened, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bv::Session fresh(log);
        RecordingHost freshHost(fresh, log);
        log.events.clear();
        if (c.fileError) {
            EXPECT_THROW(bv::OpenDroppedFiles(fresh, freshHost, c.files), bv::FileError);
        } else {
            bv::OpenDroppedFiles(fresh, freshHost, c.files);
        }
        EXPECT_EQ(log.events, c.events);
        EXPECT_EQ(fresh.PricesLoaded, c.pricesLoaded);
        EXPECT_EQ(fresh.BuildingLoaded, c.buildingLoaded);
        EXPECT_EQ(freshHost.unexpected, 0); // no dialog
    }
}

} // namespace
