#pragma once

class QWidget;

namespace app::common {

// Keeps a widget and everything inside it from taking the keyboard focus,
// by click or by Tab, also what is built inside it later; undone, every
// widget gets back the focus policy it was last given. Exclusions nest: a
// widget takes the focus again once every exclusion over it is undone.
void excludeFocus(QWidget* root, bool exclude);

}  // namespace app::common
