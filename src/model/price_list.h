#pragma once

#include "model/price_model.h"
#include "model/xml_nodes.h"
#include "tools/log.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

// Reads the price list prices.xml at path into the two tables, which it
// clears first. On success adds the two summary lines ("Načteno itemů: ",
// "Načteno materiálů: ") to the log. On failure adds its message, sets
// loadFailed and stops: the tables keep what had entered them before the
// failure. Never sets loadFailed to false and throws nothing. Returns the
// lines of a failure, as they were added to the log; nothing after a load
// that succeeded.
std::vector<std::string> LoadPriceList(const std::string& path, PriceTable& prices,
                                       MaterialTable& materials, Log& log, bool& loadFailed);

// The same for a price list held in memory.
std::vector<std::string> LoadPriceListData(std::string_view bytes, PriceTable& prices,
                                           MaterialTable& materials, Log& log, bool& loadFailed);

// The same for a price list read from source in blocks of at most blockSize
// bytes (LoadPriceList reads its file so); a source that fails is a file
// that cannot be read.
std::vector<std::string> LoadPriceListBlocks(const XmlDocument::BlockSource& source,
                                             std::size_t blockSize, PriceTable& prices,
                                             MaterialTable& materials, Log& log, bool& loadFailed);

// The line of a list that loads but that the program refuses all the same,
// because one of its two tables is empty.
inline constexpr const char* kEmptyPriceListLine = "Ceník nesmí být prázdný !!!";

// Whether a list that loaded into these tables is refused as empty.
bool IsEmptyPriceList(const PriceTable& prices, const MaterialTable& materials);

// What the loader does with each item, told to a listener (the check of a
// price list). With a listener the load does not stop at an item that fails:
// it tells why and goes on with the next item, and nothing of the failing item
// enters the tables.
class PriceListObserver {
public:
    virtual ~PriceListObserver() = default;

    // An item element, before anything of it is read.
    virtual void Item(XmlNodeId item) = 0;
    // The item fails the load: the loader's lines, the node at fault and,
    // where the lines do not tell it, what is wrong there.
    virtual void ItemFailed(XmlNodeId item, XmlNodeId at, const std::vector<std::string>& lines,
                            const std::string& detail) = 0;
    // The ids of the item's id list (node idNode), in the order of its pieces.
    virtual void IdsRead(XmlNodeId item, XmlNodeId idNode, const std::vector<IdRun>& runs) = 0;
    // Ids of the list that the table already holds, with the record holding
    // them (an earlier item's, or this item's own for an id named twice):
    // the loader skips them.
    virtual void IdsHeld(XmlNodeId item, XmlNodeId idNode, IdRun run,
                         PriceTable::RecordHandle holder) = 0;
    // The item's record, about to enter the table with its first new id.
    virtual void RecordAdded(XmlNodeId item, PriceTable::RecordHandle record) = 0;
    // A material line read from a piece, and the end of the item's pieces
    // with the number of lines read.
    virtual void MaterialRead(XmlNodeId piece, const MaterialLine& line) = 0;
    virtual void PiecesRead(XmlNodeId item, std::size_t lines) = 0;
};

// Reads the items of a parsed price list into the two tables (which it does
// not clear) by the loader's rules, telling observer about each. Only items
// that the parser closed are read.
void ReadPriceListItems(const XmlDocument& doc, PriceTable& prices, MaterialTable& materials,
                        PriceListObserver& observer);

// A text of the file for a one-line message: OneLineText of it, cut after 60
// characters with "…".
std::string MessageText(std::string_view text);

// Cuts the text of an id list at every delimiter into pieces. An empty text
// gives no pieces; a delimiter at the very end gives an empty last piece. A
// piece that begins with a double quote runs to the next double quote that
// is not doubled (a doubled one stands for one; without a closing quote it
// runs to the end), and what follows the closing quote up to the next
// delimiter is a piece of its own.
std::vector<std::string> SplitQuoted(std::string_view text, char delimiter);

} // namespace bv
