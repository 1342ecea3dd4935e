#pragma once

class QGuiApplication;

namespace ui_engine {

// On an X display Qt gives every window a colormap of its own, also a window
// of the screen's default visual. A reader of a window's pixels that honours
// colormaps (`xwd -id`, `xwd -root`) then takes its several-visuals road,
// which builds the picture of an area from the windows it finds there: once
// three or more of them lie over one another (three session windows, or a
// tip over a session window over the main window) it reads the covered
// windows below for the top one, and a window that is painted whole reads as
// one colour, 000000. So every window of the default visual takes the
// screen's default colormap as soon as it exists, before it is mapped: the
// same colours, and nothing for a reader to tell apart from the screen's own.
// Windows of another visual (the translucent pop-ups) keep theirs. Installed
// once for the application; does nothing on another platform.
void shareScreenColormap(QGuiApplication& application);

}  // namespace ui_engine
