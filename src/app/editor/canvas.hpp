#pragma once
// The canvas of an editor tab as far as this build has it: the rendered document, fitted into
// the area on its first frame and drawn at the tab's zoom and pan.

#include "app/editor/tab.hpp"
#include "app/services.hpp"

namespace vantelorix::canvas {

// Draws into the current window's remaining content region. The picture is rendered and
// uploaded again only when the document's revision has moved on.
void show(editor::EditorTab& tab, services::Textures& textures);

}  // namespace vantelorix::canvas
