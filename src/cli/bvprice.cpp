#include "cli/bvprice.h"

#include "art/art_files.h"
#include "art/draw_building.h"
#include "art/func_art.h"
#include "cli/image_file.h"
#include "cli/price_commands.h"
#include "core/commands.h"
#include "core/program_settings.h"
#include "core/session.h"
#include "model/calculate_price.h"
#include "model/price_tree.h"
#include "net/download.h"
#include "tools/errors.h"
#include "tools/func_tools.h"
#include "tools/platform.h"
#include "tools/settings_file.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <unistd.h>

namespace bv::cli {

namespace {

const char* const kHelp =
    R"(bvprice: ceník staveb z příkazové řádky

Použití:
  bvprice [--decimal-separator Z] prices SOUBOR
      načte ceník a vypíše jeho stromový seznam
  bvprice [--decimal-separator Z] import SOUBOR [--hex]
      naimportuje stavbu (UO Architect TXT, nebo UOA podle přípony .uoa)
      a vypíše její komponenty (ItemId X Y Z Flags), s --hex oba proudy bajtů
  bvprice [--decimal-separator Z] report [--format text|json|csv] CENÍK STAVBA
      spočítá cenu stavby a vypíše výsledek (json a csv: čísla pro další
      zpracování, s desetinnou tečkou)
  bvprice check CENÍK
      vypíše všechny problémy ceníku (soubor:řádek:sloupec: text);
      návratový kód 0 bez problémů, 1 s problémy, 2 nečitelný soubor
  bvprice art SLOŽKA ID...
      vypíše šířku a výšku grafiky položek (ID desítkově, nebo šestnáctkově po 0x)
  bvprice render --art SLOŽKA STAVBA VÝSTUP
      vykreslí stavbu do obrázku (.png, jinak surový formát ARGB)
  bvprice preview --art SLOŽKA ID VÝSTUP
      vykreslí náhled jedné položky
  bvprice download
      stáhne ceník z internetu podle nastavení
  bvprice --help | --version

Volba --decimal-separator určuje desetinný oddělovač množství materiálů;
bez ní platí oddělovač národního prostředí.
Návratový kód: 0 hotovo, 1 chyba v záznamu (načtení, import, prázdný ceník,
chybějící grafika, stavba příliš velká na vykreslení), 2 chybné použití,
chyba souboru nebo výstupu.
)";

// The button face colour of the desktop program's window, behind a preview.
constexpr std::uint32_t kPreviewBackground = 0xFFF0F0F0u;

// The command line's side of the commands: no dialogs, no tree and no
// buttons, only the state they stand for; a drawing goes into a bitmap.
class LineHost : public CommandHost {
public:
    explicit LineHost(Session& session) : session_(session) {}

    std::optional<std::string> ChooseFile(const FileRequest&) override { return std::nullopt; }
    void ClearPriceTree() override {}
    void DisableTreeButtons() override {}
    // The tree itself is printed by the prices command.
    void FillPriceTree() override { session_.PricesLoaded = true; }
    void UpdatePriceButton() override {}
    DrawSwitch& ArtSwitch() override { return drawSwitch_; }
    bool DrawWanted() override { return drawWanted; }
    void ShowBuilding() override {
        drawn = DrawBuilding(session_.building, 0, session_.art, building, session_.log);
    }

    // Whether an import is drawn, the drawing, and whether it was drawn (a
    // building too large to draw is refused).
    bool drawWanted = false;
    Bitmap32 building;
    bool drawn = false;

private:
    Session& session_;
    PlainDrawSwitch drawSwitch_;
};

struct UsageError {
    std::string message;
};

class Runner {
public:
    Runner(std::ostream& out, std::ostream& err)
        : out_(out), err_(err), session_(log_), host_(session_) {}

    int Run(std::vector<std::string> args) {
        try {
            return Dispatch(args);
        } catch (const UsageError& e) {
            out_.flush(); // what was printed comes before the message
            err_ << "bvprice: " << e.message << "\n"
                 << "Nápověda: bvprice --help\n";
            return 2;
        } catch (const std::bad_alloc&) {
            PrintLog();
            err_ << "bvprice: nedostatek paměti\n";
            return 2;
        } catch (const std::exception& e) {
            PrintLog();
            err_ << "bvprice: " << e.what() << "\n";
            return 2;
        }
    }

private:
    int Dispatch(std::vector<std::string>& args) {
        std::optional<std::string> separator;
        std::vector<std::string> rest;
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (args[i] == "--decimal-separator") {
                if (i + 1 >= args.size()) {
                    throw UsageError{"volba --decimal-separator potřebuje oddělovač"};
                }
                separator = args[++i];
            } else {
                rest.push_back(args[i]);
            }
        }
        separator_ = separator ? *separator : EnvironmentDecimalSeparator();
        if (rest.empty()) {
            throw UsageError{"chybí příkaz"};
        }
        const std::string command = rest.front();
        rest.erase(rest.begin());
        if (command == "--help" || command == "-h") {
            out_ << kHelp;
            return 0;
        }
        if (command == "--version") {
            out_ << "bvprice " << BV_VERSION << "\n";
            return 0;
        }
        if (command == "prices") {
            Expect(rest, 1, "prices SOUBOR");
            return Prices(rest[0]);
        }
        if (command == "import") {
            const bool hex = TakeFlag(rest, "--hex");
            Expect(rest, 1, "import SOUBOR [--hex]");
            return Import(rest[0], hex);
        }
        if (command == "report") {
            const ReportFormat format = TakeReportFormat(rest);
            Expect(rest, 2, "report [--format text|json|csv] CENÍK STAVBA");
            return Report(rest[0], rest[1], format);
        }
        if (command == "check") {
            Expect(rest, 1, "check CENÍK");
            return CheckPriceListFile(rest[0], out_);
        }
        if (command == "art") {
            if (rest.size() < 2) {
                throw UsageError{"použití: art SLOŽKA ID..."};
            }
            return Art(rest[0], std::vector<std::string>(rest.begin() + 1, rest.end()));
        }
        if (command == "render") {
            const auto dir = TakeOption(rest, "--art");
            Expect(rest, 2, "render --art SLOŽKA STAVBA VÝSTUP");
            return Render(dir, rest[0], rest[1]);
        }
        if (command == "preview") {
            const auto dir = TakeOption(rest, "--art");
            Expect(rest, 2, "preview --art SLOŽKA ID VÝSTUP");
            return Preview(dir, rest[0], rest[1]);
        }
        if (command == "download") {
            Expect(rest, 0, "download");
            return Download();
        }
        throw UsageError{"neznámý příkaz „" + command + "“"};
    }

    static void Expect(const std::vector<std::string>& rest, std::size_t count, const char* usage) {
        if (rest.size() != count) {
            throw UsageError{std::string("použití: ") + usage};
        }
        for (const std::string& arg : rest) {
            if (arg.starts_with("--")) {
                throw UsageError{"neznámá volba „" + arg + "“"};
            }
        }
    }

    static bool TakeFlag(std::vector<std::string>& rest, const std::string& flag) {
        const auto it = std::find(rest.begin(), rest.end(), flag);
        if (it == rest.end()) {
            return false;
        }
        rest.erase(it);
        return true;
    }

    static std::string TakeOption(std::vector<std::string>& rest, const std::string& option) {
        const auto it = std::find(rest.begin(), rest.end(), option);
        if (it == rest.end() || it + 1 == rest.end()) {
            throw UsageError{"chybí volba " + option + " SLOŽKA"};
        }
        std::string value = *(it + 1);
        rest.erase(it, it + 2);
        return value;
    }

    void PrintLog() {
        // Beside a report in JSON or CSV the log goes to standard error.
        std::ostream& stream = machineReport_ ? err_ : out_;
        for (const std::string& line : log_.lines) {
            stream << line << "\n";
        }
        log_.lines.clear();
        out_.flush(); // before any message on the error stream
    }

    int Finish(bool failed) {
        PrintLog();
        return failed ? 1 : 0;
    }

    // Loads the art files of a folder (a separator is added when it lacks
    // one); false when they are not loaded, the reason being in the log.
    bool LoadArtFolder(const std::string& dir) {
        std::string path = dir;
        if (path.empty() || path.back() != '/') {
            path.push_back('/');
        }
        LoadArtFiles(path, session_.art, session_.GraphicsLoaded, host_.ArtSwitch(), log_);
        return session_.GraphicsLoaded;
    }

    int Prices(const std::string& path) {
        const bool loaded = OpenPriceListFile(session_, host_, path);
        PrintLog();
        if (!loaded) {
            return 1;
        }
        const auto lines = BuildPriceTreeLines(session_.prices, session_.materials, separator_,
                                               EnvironmentCollationLocale());
        for (const PriceTreeLine& line : lines) {
            out_ << line.text << "\n";
            for (const std::string& child : line.children) {
                out_ << "  " << child << "\n";
            }
        }
        return 0;
    }

    int Import(const std::string& path, bool hex) {
        // Only the importer's lines: no drawing and no closing line.
        session_.LoadFailed = false;
        DesignFormatOf(path).importer(path, session_.building, log_, session_.LoadFailed);
        PrintLog();
        if (session_.LoadFailed) {
            return 1;
        }
        if (hex) {
            out_ << "index:" << HexPairs(session_.building.BuildingIndex) << "\n";
            out_ << "data:" << HexPairs(session_.building.BuildingData) << "\n";
            return 0;
        }
        for (const MultiComponent& c : ReadComponents(session_.building, 0)) {
            out_ << c.ItemId << ' ' << c.X << ' ' << c.Y << ' ' << c.Z << ' ' << c.Flags << "\n";
        }
        return 0;
    }

    static std::string HexPairs(const std::vector<std::uint8_t>& bytes) {
        static const char* digits = "0123456789ABCDEF";
        std::string out;
        out.reserve(bytes.size() * 3);
        for (const std::uint8_t b : bytes) {
            out.push_back(' ');
            out.push_back(digits[b >> 4]);
            out.push_back(digits[b & 15]);
        }
        return out;
    }

    static ReportFormat TakeReportFormat(std::vector<std::string>& rest) {
        const auto it = std::find(rest.begin(), rest.end(), "--format");
        if (it == rest.end()) {
            return ReportFormat::Text;
        }
        if (it + 1 == rest.end()) {
            throw UsageError{"volba --format potřebuje text, json nebo csv"};
        }
        const std::optional<ReportFormat> format = ParseReportFormat(*(it + 1));
        if (!format) {
            throw UsageError{"neznámý formát „" + *(it + 1) + "“ (text, json nebo csv)"};
        }
        rest.erase(it, it + 2);
        return *format;
    }

    int Report(const std::string& pricesPath, const std::string& buildingPath,
               ReportFormat format) {
        machineReport_ = format != ReportFormat::Text;
        if (!OpenPriceListFile(session_, host_, pricesPath) ||
            !ImportBuildingFile(session_, host_, DesignFormatOf(buildingPath).importer,
                                buildingPath)) {
            return Finish(true);
        }
        const std::optional<PriceReport> report = CalculatePrice(
            session_.prices, session_.materials, session_.building, session_.PricesLoaded,
            session_.BuildingLoaded, log_, separator_, EnvironmentCollationLocale());
        // A guard message alone means that there was nothing to price.
        if (!report || format == ReportFormat::Text) {
            return Finish(!report);
        }
        // JSON and CSV stand alone on standard output, without the log.
        log_.lines.clear();
        out_ << RenderReport(*report, format, buildingPath, pricesPath);
        return 0;
    }

    static std::int32_t ParseId(const std::string& text) {
        const auto id = ParseInteger(text);
        if (!id || text.empty() || text.front() == ' ') {
            throw UsageError{"„" + text + "“ není číslo položky"};
        }
        return *id;
    }

    int Art(const std::string& dir, const std::vector<std::string>& ids) {
        std::vector<std::int32_t> parsed;
        for (const std::string& text : ids) {
            parsed.push_back(ParseId(text));
        }
        if (!LoadArtFolder(dir)) {
            return Finish(true);
        }
        log_.lines.clear(); // only the sizes are printed after a load
        for (std::size_t k = 0; k < ids.size(); ++k) {
            const std::int32_t id = parsed[k];
            if (ArtExists(session_.art, id)) {
                out_ << ids[k] << ' ' << ArtWidth(session_.art, id) << ' '
                     << ArtHeight(session_.art, id) << "\n";
            } else {
                out_ << ids[k] << " -\n";
            }
        }
        return 0;
    }

    int Render(const std::string& dir, const std::string& buildingPath, const std::string& out) {
        if (!LoadArtFolder(dir)) {
            return Finish(true);
        }
        host_.drawWanted = true;
        if (!ImportBuildingFile(session_, host_, DesignFormatOf(buildingPath).importer,
                                buildingPath)) {
            return Finish(true);
        }
        if (!host_.drawn) {
            return Finish(true); // refused: no picture, OUT left alone
        }
        WriteImageFile(out, host_.building);
        return Finish(false);
    }

    int Preview(const std::string& dir, const std::string& idText, const std::string& out) {
        const std::int32_t id = ParseId(idText);
        if (!LoadArtFolder(dir)) {
            return Finish(true);
        }
        if (!ArtExists(session_.art, id)) {
            log_.Add("Položka " + idText + " nemá grafiku !!!");
            return Finish(true);
        }
        Bitmap32 bitmap;
        DrawArtPreview(session_.art, id, bitmap, kPreviewBackground);
        WriteImageFile(out, bitmap);
        return Finish(false);
    }

    // The download command of the desktop program, with the settings file and
    // the deployment file of the folder that holds this program.
    int Download() {
        const std::string folder = ProgramFolder();
        const ProgramSettings settings =
            ProgramSettings::Read(SettingsFile(SettingsFilePath(folder, kSettingsFileName)));
        PriceListDownloader downloader;
        const DownloadSource source{downloader, DeploymentFilePath(folder, kDeploymentFileName)};
        return Finish(!DownloadPriceList(session_, host_, settings, source));
    }

    std::ostream& out_;
    std::ostream& err_;
    MemoryLog log_;
    Session session_;
    LineHost host_;
    std::string separator_;
    bool machineReport_ = false;
};

} // namespace

OutputBuffer::int_type OutputBuffer::overflow(int_type ch) {
    if (!Drain()) {
        return traits_type::eof();
    }
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(ch);
        pbump(1);
    }
    return traits_type::not_eof(ch);
}

bool OutputBuffer::Drain() {
    if (error_ != 0) {
        return false;
    }
    const char* next = pbase();
    while (next < pptr()) {
        const ssize_t n = ::write(fd_, next, static_cast<std::size_t>(pptr() - next));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error_ = errno;
            return false;
        }
        next += n;
    }
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return true;
}

int RunBvprice(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Runner runner(out, err);
    const int status = runner.Run(args);
    // What was printed must have arrived: a full disk or a closed pipe
    // behind the output is a failure of its own.
    out.flush();
    if (!out) {
        const auto* buffer = dynamic_cast<const OutputBuffer*>(out.rdbuf());
        const int error = buffer != nullptr && buffer->Error() != 0 ? buffer->Error() : EIO;
        err << "bvprice: standardní výstup nelze zapsat: " << ErrorReason(error) << "\n";
        return 2;
    }
    return status;
}

} // namespace bv::cli
