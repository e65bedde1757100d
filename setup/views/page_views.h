#pragma once
// The views of setup's page classes, by family; each maker answers null
// for a control that is not of its family, so that the next one (and at
// the end the renderer's own kinds) is tried. setup_views.cpp registers
// them in this order.

#include <memory>

#include "platform/forms/control.h"
#include "platform/forms_fltk/control_views.h"

namespace setup::views {

using platform::forms::Control;
using platform::forms_fltk::ControlView;
using platform::forms_fltk::ViewHost;

/// Glass-look push buttons, picture buttons (the back arrow too), PNG
/// images and glow labels.
std::unique_ptr<ControlView> makeGlassView(Control& control, ViewHost& host);
/// The feature tree: nodes, their check marks and the selected node.
std::unique_ptr<ControlView> makeFeatureTreeView(Control& control, ViewHost& host);
/// Progress bars and gauges as the progress pump sets them.
std::unique_ptr<ControlView> makePageProgressView(Control& control, ViewHost& host);
/// The HTML viewer: its document as text with links.
std::unique_ptr<ControlView> makeHtmlView(Control& control, ViewHost& host);
/// Memos and rich edits: their lines from the model's top line, wrapped.
std::unique_ptr<ControlView> makeMemoView(Control& control, ViewHost& host);
/// Panels in their colour, bevels, the movie frame, and nothing for the
/// glass component, which only sets its form's glass frame.
std::unique_ptr<ControlView> makePanelView(Control& control, ViewHost& host);
/// The language window's icon.
std::unique_ptr<ControlView> makeLanguageIconView(Control& control, ViewHost& host);

}  // namespace setup::views
