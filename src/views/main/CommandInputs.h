#pragma once

#include "model/ModelField.h"

namespace tw {

// Whether a change of `field` can change what the main window's commands allow (Add Server,
// Save, Revert), in its menus and in its tool bar alike; the unsaved changes the commands also
// read are announced by AppModel::dirtyChanged. A list rather than every change: working out
// the unsaved changes compares the draft with the file.
inline bool isCommandInput(ModelField field) {
    switch (field) {
    case ModelField::phase:
    case ModelField::loadState:
    case ModelField::draft:
        return true;
    default:
        return false;
    }
}

} // namespace tw
