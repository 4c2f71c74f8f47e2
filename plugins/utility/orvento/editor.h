#pragma once

// Orvento's editor: a panel of the framework's controls in Orvento's own
// look, 480 × 240 by default and resizable from 360 × 180 to 1440 × 720 at
// 2:1 (at the host's content scale: 720 × 360 to 2880 × 1440 at scale 2),
// the whole panel scaling with the window.
//   - the product's name;
//   - Gain, Width and Balance knobs with their values (Gain's and Width's
//     arcs start at their rest, 0 dB and 100 %, Balance's at the centre);
//   - Invert L, Invert R, Swap and Mono switches (Bypass is the host's);
//   - input and output meters, left and right, in dBFS from -60 to +6
//     with a 1.5 s peak hold, a 20 dB/s fall and a clip mark above 0 dBFS
//     that a click clears.

#include <memory>

#include "tessel/feed/levels.h"
#include "tessel/plugin/editor.h"
#include "tessel/ui/controls/panel.h"
#include "tessel/ui/editorkit/kit.h"

namespace orvento {

inline constexpr tessel::plugin::EditorSize kEditorSize{480, 240};

// Orvento's look.
tessel::controls::Style editorStyle();
// The panel, its meters reading the two feeds.
std::shared_ptr<tessel::controls::Panel> newPanel(tessel::feed::LevelsReader input, tessel::feed::LevelsReader output);
// The kit's options for it: resizable at 2:1 in logical units, scalable.
tessel::editorkit::Options editorOptions();
// The editor view (a fault, which the host meets as no editor, if a control
// were bound to a parameter Orvento does not have).
std::unique_ptr<tessel::plugin::EditorView> newEditor(tessel::plugin::EditorContext context,
                                                      tessel::feed::LevelsReader input,
                                                      tessel::feed::LevelsReader output);

}  // namespace orvento
