#pragma once

#include "model/AppModel.h"

namespace tw {

// Whether a change of `field` can change what the main window's commands allow (Add Server,
// Save, Revert), in its menus and in its tool bar alike.
inline bool isCommandInput(AppModel::Field field) {
    switch (field) {
    case AppModel::Field::phase:
    case AppModel::Field::loadState:
    case AppModel::Field::saved:
    case AppModel::Field::draft:
        return true;
    default:
        return false;
    }
}

} // namespace tw
