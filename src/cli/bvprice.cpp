#include "cli/bvprice.h"

#include "art/art_files.h"
#include "art/draw_building.h"
#include "art/func_art.h"
#include "art/image_file.h"
#include "building/design_kind.h"
#include "cli/component_lines.h"
#include "cli/options.h"
#include "cli/price_commands.h"
#include "cli/serve.h"
#include "core/commands.h"
#include "core/program_settings.h"
#include "core/session.h"
#include "model/calculate_price.h"
#include "model/price_diff.h"
#include "model/price_list.h"
#include "model/price_tree.h"
#include "net/download.h"
#include "tools/code_page.h"
#include "tools/errors.h"
#include "tools/func_tools.h"
#include "tools/platform.h"
#include "tools/settings_file.h"
#include "tools/text_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace bv::cli {

namespace {

const char* const kHelp =
    R"(bvprice: ceník staveb z příkazové řádky

Použití:
  bvprice [--decimal-separator Z] prices SOUBOR
      načte ceník a vypíše jeho stromový seznam
  bvprice [--decimal-separator Z] import SOUBOR [--hex] [--as txt|uoa]
      naimportuje stavbu (soubor .uoa jako UOA, není-li textovým exportem,
      jinak jako UO Architect TXT) a vypíše její komponenty (ItemId X Y Z
      Flags), s --hex oba proudy bajtů
  bvprice [--decimal-separator Z] report [--format text|json|csv] CENÍK STAVBA [--as txt|uoa]
      spočítá cenu stavby a vypíše výsledek (json a csv: čísla pro další
      zpracování, s desetinnou tečkou)
  bvprice check CENÍK
      vypíše všechny problémy ceníku (soubor:řádek:sloupec: text);
      návratový kód 0 bez problémů, 1 s problémy, 2 nečitelný soubor
  bvprice art SLOŽKA ID...
      vypíše šířku a výšku grafiky položek (ID desítkově, nebo šestnáctkově po 0x)
  bvprice diff STARÝ NOVÝ [--format text|json]
      vypíše, co se změnilo mezi dvěma ceníky (přidané a odebrané položky,
      nové názvy, ceny a materiály), řádek na změnu podle ID; návratový kód
      0 beze změn, 1 se změnami, 2 nečitelný ceník
  bvprice render --art SLOŽKA STAVBA VÝSTUP [--as txt|uoa] [--floor N] [--missing CENÍK]
      vykreslí stavbu do obrázku (.png, jinak surový formát ARGB); s --floor
      jen patra 1 až N (patro je 20 jednotek výšky od nejnižší komponenty),
      s --missing zvýrazní dlaždice, jejichž ID ceník nemá
  bvprice preview --art SLOŽKA ID VÝSTUP
      vykreslí náhled jedné položky
  bvprice download
      stáhne ceník z internetu podle nastavení
  bvprice serve [--listen ADRESA:PORT] [--prices CENÍK | --download] [--art SLOŽKA]
                [--refresh MINUTY] [--max-design BAJTY] [--per-ip-limit N]
                [--connection-timeout SEKUNDY]
      webový ceník staveb na adrese (výchozí 127.0.0.1:8080); ceník se znovu
      načte, když se soubor změní, nebo se stahuje každých --refresh minut
      (výchozí 10); stavba nejvýše --max-design bajtů (výchozí 8 MiB);
      --per-ip-limit spojení z jedné adresy (výchozí 64, 0 bez omezení);
      spojení, které --connection-timeout sekund nic nepošle, se zavře
      (výchozí 10);
      končí signálem SIGTERM nebo SIGINT
  bvprice --help | --version

Volba --decimal-separator určuje desetinný oddělovač množství materiálů
(právě jeden znak); bez ní platí oddělovač národního prostředí. Volba --as
určuje druh stavby místo obsahu a přípony souboru. Hodnotu volby lze psát jako
--volba HODNOTA i --volba=HODNOTA; po -- už nic není volba.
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

    std::optional<std::string> ChooseFile(const FileRequest& /*request*/) override {
        return std::nullopt;
    }
    void ClearPriceTree() override {}
    void DisableTreeButtons() override {}
    // The tree itself is printed by the prices command.
    void FillPriceTree() override {}
    void UpdatePriceButton() override {}
    DrawSwitch& ArtSwitch() override { return drawSwitch_; }
    bool DrawWanted() override { return drawWanted; }
    void ShowBuilding() override {
        drawn = DrawBuilding(session_.building, 0, session_.art, building, session_.log,
                             {pickWanted ? &pick : nullptr, floors});
    }

    // Whether an import is drawn, the drawing, and whether it was drawn (a
    // building too large to draw is refused); the cut-away's top floor (0:
    // all) and the pick map, when it is wanted.
    bool drawWanted = false;
    Bitmap32 building;
    bool drawn = false;
    std::int32_t floors = 0;
    bool pickWanted = false;
    PickMap pick;

private:
    Session& session_;
    PlainDrawSwitch drawSwitch_;
};

class Runner {
public:
    Runner(std::ostream& out, std::ostream& err)
        : out_(out), err_(err), session_(log_), host_(session_) {}

    int Run(const std::vector<std::string>& args) {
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
    // A command: its name, its usage, the options it takes besides --help
    // and --version, how many operands, and whether it needs --art.
    struct Command {
        const char* name;
        const char* usage;
        std::vector<std::string_view> options;
        std::size_t minOperands;
        std::size_t maxOperands;
        int (Runner::*run)(const Options&, const std::vector<std::string>&);
        bool needsArt = false;
    };

    int Dispatch(const std::vector<std::string>& args) {
        static constexpr std::size_t kMany = static_cast<std::size_t>(-1);
        static const Command kCommands[] = {
            {"prices", "prices SOUBOR", {"decimal-separator"}, 1, 1, &Runner::RunPrices},
            {"import",
             "import SOUBOR [--hex] [--as txt|uoa]",
             {"decimal-separator", "hex", "as"},
             1,
             1,
             &Runner::RunImport},
            {"report",
             "report [--format text|json|csv] CENÍK STAVBA [--as txt|uoa]",
             {"decimal-separator", "format", "as"},
             2,
             2,
             &Runner::RunReport},
            {"check", "check CENÍK", {"decimal-separator"}, 1, 1, &Runner::RunCheck},
            {"art", "art SLOŽKA ID...", {"decimal-separator"}, 2, kMany, &Runner::RunArt},
            {"diff",
             "diff STARÝ NOVÝ [--format text|json]",
             {"decimal-separator", "format"},
             2,
             2,
             &Runner::RunDiff},
            {"render",
             "render --art SLOŽKA STAVBA VÝSTUP [--as txt|uoa] [--floor N] [--missing CENÍK]",
             {"decimal-separator", "art", "as", "floor", "missing"},
             2,
             2,
             &Runner::RunRender,
             true},
            {"preview",
             "preview --art SLOŽKA ID VÝSTUP",
             {"decimal-separator", "art"},
             2,
             2,
             &Runner::RunPreview,
             true},
            {"download", "download", {"decimal-separator"}, 0, 0, &Runner::RunDownload},
            {"serve",
             "serve [--listen ADRESA:PORT] [--prices CENÍK | --download] [--art SLOŽKA]",
             {"decimal-separator", "listen", "prices", "download", "art", "refresh", "max-design",
              "per-ip-limit", "connection-timeout"},
             0,
             0,
             &Runner::RunServe},
        };

        const Options options = ParseOptions(args);
        if (options.help) {
            out_ << kHelp;
            return 0;
        }
        if (options.version) {
            out_ << "bvprice " << BV_VERSION << "\n";
            return 0;
        }
        if (options.operands.empty()) {
            throw UsageError{"chybí příkaz"};
        }
        const std::string& name = options.operands.front();
        const Command* command = nullptr;
        for (const Command& c : kCommands) {
            if (name == c.name) {
                command = &c;
            }
        }
        if (command == nullptr) {
            throw UsageError{"neznámý příkaz „" + name + "“"};
        }
        for (const std::string& given : options.given) {
            if (std::find(command->options.begin(), command->options.end(), given) ==
                command->options.end()) {
                std::string message = "příkaz " + name;
                message += " nebere volbu --";
                throw UsageError{message + given};
            }
        }
        const std::vector<std::string> operands(options.operands.begin() + 1,
                                                options.operands.end());
        if (operands.size() < command->minOperands || operands.size() > command->maxOperands) {
            throw UsageError{std::string("použití: bvprice ") + command->usage};
        }
        if (command->needsArt && !options.art) {
            throw UsageError{"chybí volba --art SLOŽKA"};
        }
        separator_ = options.decimalSeparator;
        as_ = options.as;
        return (this->*(command->run))(options, operands);
    }

    int RunPrices(const Options& /*options*/, const std::vector<std::string>& operands) {
        return Prices(operands[0]);
    }
    int RunImport(const Options& options, const std::vector<std::string>& operands) {
        return Import(operands[0], options.hex);
    }
    int RunReport(const Options& options, const std::vector<std::string>& operands) {
        return Report(operands[0], operands[1], options.format);
    }
    int RunCheck(const Options& /*options*/, const std::vector<std::string>& operands) {
        return CheckPriceListFile(operands[0], out_);
    }
    int RunArt(const Options& /*options*/, const std::vector<std::string>& operands) {
        return Art(operands[0], std::vector<std::string>(operands.begin() + 1, operands.end()));
    }
    int RunDiff(const Options& options, const std::vector<std::string>& operands) {
        if (options.format == ReportFormat::Csv) {
            throw UsageError{"příkaz diff bere --format text nebo json"};
        }
        return Diff(operands[0], operands[1], options.format);
    }
    int RunRender(const Options& options, const std::vector<std::string>& operands) {
        host_.floors = options.floor.value_or(0);
        return Render(*options.art, operands[0], operands[1], options.missing);
    }
    int RunPreview(const Options& options, const std::vector<std::string>& operands) {
        return Preview(*options.art, operands[0], operands[1]);
    }
    int RunDownload(const Options& /*options*/, const std::vector<std::string>& /*operands*/) {
        return Download();
    }
    int RunServe(const Options& options, const std::vector<std::string>& /*operands*/) {
        return Serve(options, Separator(), err_);
    }

    const std::string& Separator() {
        if (!separator_) {
            separator_ = EnvironmentDecimalSeparator();
        }
        return *separator_;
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
        bv::LoadArtFolder(session_, host_, dir);
        return session_.GraphicsLoaded;
    }

    int Prices(const std::string& path) {
        const bool loaded = OpenPrices(path);
        PrintLog();
        if (!loaded) {
            return 1;
        }
        const PriceTree tree = PriceTree::Build(session_.prices, session_.materials, Separator(),
                                                EnvironmentCollationLocale());
        // Each line is written as it is made: a tree of many ids of one long
        // name is far larger as text than in memory.
        std::string text;
        for (std::size_t row = 0; row < tree.Size(); ++row) {
            text.clear();
            tree.AppendListing(row, text);
            out_.write(text.data(), static_cast<std::streamsize>(text.size()));
        }
        return 0;
    }

    int Import(const std::string& path, bool hex) {
        // Only the importer's lines: no drawing and no closing line.
        const bool imported = ImportDesignFileOnly(session_, path, as_);
        PrintLog();
        if (!imported) {
            return 1;
        }
        if (hex) {
            out_ << "index:" << HexPairs(session_.building.BuildingIndex) << "\n";
            out_ << "data:" << HexPairs(session_.building.BuildingData) << "\n";
            return 0;
        }
        WriteComponentLines(out_, session_.building);
        return 0;
    }

    // Opens a price list as the open command does. A list that cannot be
    // opened at all is an error of its own, with its reason, after the
    // loader's line.
    bool OpenPrices(const std::string& path) {
        if (OpenPriceListFile(session_, host_, path)) {
            return true;
        }
        if (session_.LoadFailed && !CanBeOpened(path)) {
            ReadFileBytes(path); // leaves with the reason
        }
        return false;
    }

    // Whether a file can be opened for reading, asked without reading it or
    // waiting for it: a pipe's contents are not there a second time.
    static bool CanBeOpened(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        struct stat info {};
        const bool folder = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
        ::close(fd);
        return !folder;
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

    int Report(const std::string& pricesPath, const std::string& buildingPath,
               ReportFormat format) {
        machineReport_ = format != ReportFormat::Text;
        if (!OpenPrices(pricesPath) || !OpenDesignFile(session_, host_, buildingPath, as_)) {
            return Finish(true);
        }
        const std::optional<PriceReport> report =
            PriceBuilding(session_, Separator(), EnvironmentCollationLocale());
        // A guard message alone means that there was nothing to price.
        if (!report || format == ReportFormat::Text) {
            return Finish(!report);
        }
        // JSON and CSV stand alone on standard output, without the log.
        log_.lines.clear();
        out_ << RenderReport(*report, format, buildingPath, pricesPath, session_.Design);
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
        parsed.reserve(ids.size());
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

    int Render(const std::string& dir, const std::string& buildingPath, const std::string& out,
               const std::optional<std::string>& missingPrices) {
        // The list whose missing ids are tinted is loaded first, as the open
        // command loads it.
        if (missingPrices && !OpenPrices(*missingPrices)) {
            return Finish(true);
        }
        if (!LoadArtFolder(dir)) {
            return Finish(true);
        }
        host_.drawWanted = true;
        host_.pickWanted = missingPrices.has_value();
        if (!OpenDesignFile(session_, host_, buildingPath, as_)) {
            return Finish(true);
        }
        if (!host_.drawn) {
            return Finish(true); // refused: no picture, OUT left alone
        }
        if (missingPrices) {
            const PriceTable& prices = session_.prices;
            BlendLayer(host_.building,
                       TintLayer(
                           host_.pick, ComponentIds(session_.building, 0),
                           [&](std::uint16_t id) { return !prices.Contains(id); }, kMissingTint));
        }
        WriteImageFile(out, host_.building);
        return Finish(false);
    }

    // Loads one list of a diff by the loader's rules; false, with the
    // loader's lines on standard error after the file's name, when it fails.
    bool LoadDiffList(const std::string& path, PriceTable& prices, MaterialTable& materials) {
        MemoryLog log;
        bool failed = false;
        LoadPriceList(path, prices, materials, log, failed);
        if (failed) {
            out_.flush();
            for (const std::string& line : log.lines) {
                err_ << "bvprice: " << path << ": " << line << "\n";
            }
        }
        return !failed;
    }

    int Diff(const std::string& oldPath, const std::string& newPath, ReportFormat format) {
        PriceTable oldPrices;
        MaterialTable oldMaterials;
        PriceTable newPrices;
        MaterialTable newMaterials;
        if (!LoadDiffList(oldPath, oldPrices, oldMaterials) ||
            !LoadDiffList(newPath, newPrices, newMaterials)) {
            return 2;
        }
        const PriceDiff diff = DiffPriceLists(oldPrices, oldMaterials, newPrices, newMaterials);
        if (format == ReportFormat::Json) {
            out_ << PriceDiffJson(diff, oldPath, newPath);
        } else {
            const std::string& separator = Separator();
            for (const PriceChange& change : diff.changes) {
                out_ << PriceChangeLine(change, separator) << "\n";
            }
        }
        return diff.changes.empty() ? 0 : 1;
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
        const SettingsLocation where = SettingsFileLocation(folder, kSettingsFileName);
        const ProgramSettings settings =
            ProgramSettings::Read(SettingsFile(where.writeTo, where.readFrom));
        PriceListDownloader downloader;
        const DownloadSource source{downloader, DeploymentFilePlaces(folder, kDeploymentFileName)};
        return Finish(!DownloadPriceList(session_, host_, settings, source));
    }

    std::ostream& out_;
    std::ostream& err_;
    MemoryLog log_;
    Session session_;
    LineHost host_;
    // The decimal separator: the one given, or else the environment's, which
    // is looked up only by the commands that print amounts.
    std::optional<std::string> separator_;
    bool machineReport_ = false;
    std::optional<DesignKind> as_;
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

std::streamsize OutputBuffer::xsputn(const char* bytes, std::streamsize count) {
    // A listing's blocks of tens of KB go out from where they were made,
    // with what is buffered before them, rather than being copied here.
    constexpr auto kDirect = static_cast<std::streamsize>(kSize / 4);
    if (count < kDirect) {
        return std::streambuf::xsputn(bytes, count);
    }
    return WriteOut(bytes, static_cast<std::size_t>(count)) ? count : 0;
}

bool OutputBuffer::WriteOut(const char* bytes, std::size_t count) {
    if (error_ != 0) {
        return false;
    }
    std::array<iovec, 2> parts{
        {{pbase(), static_cast<std::size_t>(pptr() - pbase())}, {const_cast<char*>(bytes), count}}};
    std::size_t first = 0; // the first part not yet written whole
    while (first < parts.size()) {
        if (parts[first].iov_len == 0) {
            ++first;
            continue;
        }
        const ssize_t n =
            ::writev(fd_, parts.data() + first, static_cast<int>(parts.size() - first));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error_ = n < 0 ? errno : EIO; // a write of nothing would be tried forever
            return false;
        }
        for (auto left = static_cast<std::size_t>(n); left > 0 && first < parts.size();) {
            const std::size_t done = std::min(left, parts[first].iov_len);
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + done;
            parts[first].iov_len -= done;
            left -= done;
            if (parts[first].iov_len == 0) {
                ++first;
            }
        }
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
