// Finding the option tree's items by label and typing into an edit item, as a user would.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "gui/optionbytes/option_tree.h"

namespace qz::optionbytes::testing {

// The first item with this label, depth first.
inline OptionTreeItem* FindItem(OptionTree& tree, const std::string& label) {
    std::function<OptionTreeItem*(const OptionTreeItem&)> find =
        [&](const OptionTreeItem& parent) -> OptionTreeItem* {
        for (const auto& child : parent.Children()) {
            if (child->Label() == label) {
                return child.get();
            }
            if (OptionTreeItem* found = find(*child)) {
                return found;
            }
        }
        return nullptr;
    };
    return find(tree.Root());
}

// Opens the item's edit, types `text` into it and commits it with Enter.
inline void TypeAndCommit(OptionTree& tree, const std::string& label, const std::string& text) {
    OptionTreeItem* item = FindItem(tree, label);
    ASSERT_NE(item, nullptr) << label;
    tree.StartEditing(item);
    tree.SetEditorText(item, text);
    tree.CommitEdit(item);
}

}  // namespace qz::optionbytes::testing
