#pragma once

#include "art/func_art.h"
#include "building/func_multi.h"
#include "model/calculate_price.h"
#include "model/price_model.h"
#include "tools/log.h"

#include <optional>
#include <string>
#include <vector>

namespace bv {

// The long-lived state of one run of the program: the price and material
// tables, the building buffer, the four art stores and the four state flags.
// The main window owns one, and so does the command line; core functions take
// the parts they use by reference.
struct Session {
    explicit Session(Log& sessionLog) : log(sessionLog) {}

    Log& log;
    PriceTable prices;
    MaterialTable materials;
    BuildingBuffer building;
    ArtStores art;

    bool GraphicsLoaded = false;
    bool PricesLoaded = false;
    bool BuildingLoaded = false;
    bool LoadFailed = false;

    // The numbers of the last report written into the log, for its CSV.
    std::optional<PriceReport> LastReport;

    // What the last successful import found in its design; nothing after a
    // failed one.
    std::optional<DesignInfo> Design;
    // Why the last price list that a command loaded (or downloaded) was not
    // taken: the loader's or the download's failure lines, or the line of an
    // empty list; nothing after one that was taken.
    std::vector<std::string> PriceListProblems;
};

} // namespace bv
