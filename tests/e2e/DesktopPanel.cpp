// A desktop panel for the end-to-end desktop session: a dock window along the top or the bottom
// edge of the screen that reserves its strip, as a desktop's panels do, so the window manager
// shrinks the work area. Runs until it is killed.
//
//   orvanta_e2e_panel top|bottom HEIGHT [WIDTH]
//
// WIDTH (default: the screen's) is the window's own width from the left edge; the strip it
// reserves always spans the whole screen, so a tray host may sit beside it on the same strip.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int ParseSide(const char* text, int nMax)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > nMax) {
        return -1;
    }
    return static_cast<int>(value);
}

void SetCardinals(Display* pDisplay, Window window, const char* name, const long* values, int count)
{
    XChangeProperty(pDisplay, window, XInternAtom(pDisplay, name, False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(values), count);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || (std::strcmp(argv[1], "top") != 0 && std::strcmp(argv[1], "bottom") != 0)) {
        std::fprintf(stderr, "usage: %s top|bottom HEIGHT [WIDTH]\n", argv[0]);
        return 2;
    }
    Display* pDisplay = XOpenDisplay(nullptr);
    if (pDisplay == nullptr) {
        std::fprintf(stderr, "%s: cannot open the display\n", argv[0]);
        return 1;
    }
    const int nScreen = DefaultScreen(pDisplay);
    const int nScreenWidth = DisplayWidth(pDisplay, nScreen);
    const int nScreenHeight = DisplayHeight(pDisplay, nScreen);
    const bool bTop = std::strcmp(argv[1], "top") == 0;
    const int nHeight = ParseSide(argv[2], nScreenHeight / 2);
    const int nWidth = argc > 3 ? ParseSide(argv[3], nScreenWidth) : nScreenWidth;
    if (nHeight < 0 || nWidth < 0) {
        std::fprintf(stderr, "%s: HEIGHT or WIDTH out of range\n", argv[0]);
        return 2;
    }
    const int y = bTop ? 0 : nScreenHeight - nHeight;

    XSetWindowAttributes attributes{};
    attributes.background_pixel = bTop ? 0x2b3a4aUL : 0x1f2d3aUL;
    const Window window = XCreateWindow(pDisplay, RootWindow(pDisplay, nScreen), 0, y,
                                        static_cast<unsigned>(nWidth), static_cast<unsigned>(nHeight), 0,
                                        CopyFromParent, InputOutput, CopyFromParent, CWBackPixel,
                                        &attributes);
    XStoreName(pDisplay, window, bTop ? "orvanta-e2e-panel-top" : "orvanta-e2e-panel-bottom");
    XClassHint classHint{const_cast<char*>("orvanta-e2e-panel"), const_cast<char*>("OrvantaE2ePanel")};
    XSetClassHint(pDisplay, window, &classHint);
    XSizeHints sizeHints{};
    sizeHints.flags = PPosition | PSize | PMinSize | PMaxSize;
    sizeHints.x = 0;
    sizeHints.y = y;
    sizeHints.width = sizeHints.min_width = sizeHints.max_width = nWidth;
    sizeHints.height = sizeHints.min_height = sizeHints.max_height = nHeight;
    XSetWMNormalHints(pDisplay, window, &sizeHints);

    // A dock: no frame, on every desktop, never focused, and its strip kept free of windows.
    Atom dock = XInternAtom(pDisplay, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(pDisplay, window, XInternAtom(pDisplay, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&dock), 1);
    const long strut[4] = {0, 0, bTop ? nHeight : 0, bTop ? 0 : nHeight};
    SetCardinals(pDisplay, window, "_NET_WM_STRUT", strut, 4);
    // left, right, top, bottom, then the start and end of each strip along its edge.
    const long last = nScreenWidth - 1;
    const long partial[12] = {0, 0, strut[2], strut[3], 0, 0, 0, 0, 0, bTop ? last : 0, 0, bTop ? 0 : last};
    SetCardinals(pDisplay, window, "_NET_WM_STRUT_PARTIAL", partial, 12);
    const long allDesktops = 0xFFFFFFFFL;
    SetCardinals(pDisplay, window, "_NET_WM_DESKTOP", &allDesktops, 1);

    XMapWindow(pDisplay, window);
    XFlush(pDisplay);
    for (;;) {
        XEvent event;
        XNextEvent(pDisplay, &event);
    }
}
