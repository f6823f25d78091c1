#pragma once

// What the tests of the price-list loader share: the loaded tables with the
// log and the flag, a load of a few items, and the load of one document in
// every way the program reads a list.

#include "model/price_list.h"
#include "model_test_support.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace bv::test {

using Lines = std::vector<std::string>;
using Ids = std::vector<std::int32_t>;

inline const char* const kGeneral = "Chyba při načítání definic z XML!";
inline const char* const kNoId = "Chyba při zpracování ID (nepodařilo se zjistit ID) !!!";
inline const char* const kNoData = "Nepodařilo se načíst údaje pro:";

struct Loaded {
    PriceTable prices;
    MaterialTable materials;
    MemoryLog log;
    bool failed = false;

    // Every id held, ascending (for small tables).
    Ids AllIds() const {
        Ids ids;
        prices.ForEachId(INT32_MIN, INT32_MAX,
                         [&](std::int32_t id, const TPrice&) { ids.push_back(id); });
        return ids;
    }

    // The material lines of an id as "name=amount".
    Lines MaterialsOf(std::int32_t id) const {
        Lines lines;
        for (const MaterialLine& m : materials.Materials(id)) {
            lines.push_back(std::string(m.Name) + "=" + std::to_string(m.Amount));
        }
        return lines;
    }
};

// The document <prices>items</prices>, after the document type declaration
// when one is given.
inline std::string PriceListOf(const std::string& items, const std::string& doctype = {}) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + doctype + "<prices>\n" + items +
           "\n</prices>\n";
}

// Loads <prices>items</prices> held in memory.
inline std::unique_ptr<Loaded> LoadItems(const std::string& items,
                                         const std::string& doctype = {}) {
    auto loaded = std::make_unique<Loaded>();
    LoadPriceListData(PriceListOf(items, doctype), loaded->prices, loaded->materials, loaded->log,
                      loaded->failed);
    return loaded;
}

inline Lines Summary(std::uint64_t items, std::uint64_t materials) {
    return {"Načteno itemů: " + std::to_string(items),
            "Načteno materiálů: " + std::to_string(materials)};
}

// A loaded list as text: the log lines, the flag, the runs of ids with the
// record that holds each run (so that ids sharing a record show), and every
// id with its name, price and material lines, the amounts exactly (for small
// tables).
inline Lines Snapshot(const Loaded& loaded) {
    Lines shown = loaded.log.lines;
    shown.push_back(loaded.failed ? "failed" : "loaded");
    loaded.prices.ForEachHeldRun(
        INT32_MIN, INT32_MAX, [&](IdRun run, PriceTable::RecordHandle holder) {
            shown.push_back(std::to_string(run.first) + "-" + std::to_string(run.last) +
                            " record " + std::to_string(holder));
        });
    loaded.prices.ForEachId(INT32_MIN, INT32_MAX, [&](std::int32_t id, const TPrice& price) {
        std::string line =
            std::to_string(id) + " " + std::string(price.Name) + " " + std::to_string(price.Price);
        for (const MaterialLine& m : loaded.materials.Materials(id)) {
            char amount[64];
            std::snprintf(amount, sizeof amount, "%a", m.Amount);
            line += " [" + std::string(m.Name) + "=" + amount + "]";
        }
        shown.push_back(line);
    });
    shown.push_back("materials " + std::to_string(loaded.materials.Count()));
    return shown;
}

// Hands the bytes in blocks of at most `step` bytes; -1 once failAt bytes
// have been handed.
inline XmlDocument::BlockSource Blocks(std::string_view bytes, std::size_t step,
                                       std::size_t failAt = std::string_view::npos) {
    return [bytes, step, failAt, done = std::size_t{0}](char* into, std::size_t capacity) mutable {
        if (done >= failAt) {
            return std::ptrdiff_t{-1};
        }
        const std::size_t n = std::min({capacity, step, bytes.size() - done});
        std::copy_n(bytes.data() + done, n, into);
        done += n;
        return static_cast<std::ptrdiff_t>(n);
    };
}

// The ways the program reads a list: held whole, in blocks of one byte, from
// an ordinary file and from a pipe.
enum class Reading { kWhole, kByteBlocks, kFile, kPipe };
inline const Reading kEveryReading[] = {Reading::kWhole, Reading::kByteBlocks, Reading::kFile,
                                        Reading::kPipe};

inline const char* ReadingName(Reading reading) {
    switch (reading) {
    case Reading::kWhole:
        return "whole";
    case Reading::kByteBlocks:
        return "in blocks of 1 byte";
    case Reading::kFile:
        return "from a file";
    case Reading::kPipe:
        return "from a pipe";
    }
    return "?";
}

// Loads the document read so into loaded.
inline void LoadRead(const std::string& xml, Reading reading, Loaded& loaded) {
    switch (reading) {
    case Reading::kWhole:
        LoadPriceListData(xml, loaded.prices, loaded.materials, loaded.log, loaded.failed);
        return;
    case Reading::kByteBlocks:
        LoadPriceListBlocks(Blocks(xml, 1), 1, loaded.prices, loaded.materials, loaded.log,
                            loaded.failed);
        return;
    case Reading::kFile: {
        const TempDir folder;
        LoadPriceList(folder.Write("prices.xml", xml), loaded.prices, loaded.materials, loaded.log,
                      loaded.failed);
        return;
    }
    case Reading::kPipe: {
        const TempDir folder;
        const std::string pipe = (folder.path() / "prices.xml").string();
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        // The writer waits for the load to open the pipe, writes the list
        // and closes it; a load that stops reading early must not end the
        // tests by the signal of a broken pipe.
        std::signal(SIGPIPE, SIG_IGN);
        std::thread writer([&] {
            std::FILE* out = std::fopen(pipe.c_str(), "wb");
            if (out != nullptr) {
                std::fwrite(xml.data(), 1, xml.size(), out);
                std::fclose(out);
            }
        });
        LoadPriceList(pipe, loaded.prices, loaded.materials, loaded.log, loaded.failed);
        writer.join();
        return;
    }
    }
}

// A list of count good items (ids 1 to count, each with two pieces), one
// that fails in place of item failAt when given (what: a bad price, a piece
// without an amount, or an id that is no number), and a break at the end
// when broken.
inline std::string ManyItems(int count, int failAt, int what, bool broken) {
    std::string xml = "<?xml version=\"1.0\"?>\n<prices>\n";
    for (int i = 1; i <= count; ++i) {
        const std::string id = std::to_string(i);
        if (i == failAt) {
            const char* const bad[] = {
                "<item id='ID' name='Bad' price='1.5'/>",
                "<item id='ID' name='Bad' price='1'><piece a='1' b='x'/><piece b='y'/></item>",
                "<item id='ID,x' name='Bad' price='1'/>",
            };
            std::string item = bad[what];
            item.replace(item.find("ID"), 2, id);
            xml += item + "\n";
            continue;
        }
        xml += "<item id='" + id + "' name='N" + id + "' price='" + id + "'><piece a='" + id +
               ",5' b='M" + id + "'/><piece a='1'>P</piece></item>\n";
    }
    return xml + (broken ? "<item id='0'" : "</prices>\n");
}

} // namespace bv::test
