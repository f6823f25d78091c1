/*
 * Hands design bytes held in memory to the importer for their kind and turns its failure flag into
 * the return value, adding the closing line only on success.
 */
#include "core/design_bytes.h"

namespace bv {

bool ImportDesignBytes(std::string_view bytes, DesignKind kind, BuildingBuffer& building,
                       Log& log) {
    bool failed = false;
    switch (kind) {
    case DesignKind::Txt:
        ImportTxtBuildingBytes(bytes, building, log, failed);
        break;
    case DesignKind::Uoa:
        ImportUoaBuildingBytes(bytes, building, log, failed);
        break;
    case DesignKind::None:
        // Emptied so that an earlier design does not remain after this refusal.
        building.Clear();
        log.Add("Soubor nelze otevřít !!!");
        return false;
    }
    if (failed) {
        return false;
    }
    log.Add("Hotovo.");
    return true;
}

} // namespace bv
