/*
 * Runs a private Xvfb server and drives it through one Xlib connection: a polling wait helper,
 * server start-up through -displayfd, an optional openbox window manager, property and window
 * queries, screen grabs and XTest input. Every X call goes through dpy_, which the constructor
 * opens; die closes it and kills Xvfb, after which no method may be used. Most input and window
 * calls end with XSync, so the server has handled the request before the test looks at the result.
 * topWindows and the code that reads properties give different answers once openbox runs, since
 * the managed windows then sit inside its frames.
 */
#include "x_session.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The condition is checked before the clock, so it runs at least once even with a zero timeout,
// and once more after the deadline passes. For example, with 100 ms and every 40 ms it is checked
// at about 0, 40, 80 and 120 ms before false is returned.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
             std::chrono::milliseconds every)
{
    const auto end = Clock::now() + timeout;
    for (;;) {
        if (condition())
            return true;
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(every);
    }
}

void pause(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

namespace {

// A window of another client may vanish while we look at it: such errors
// are expected and not fatal.
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

} // namespace

XServer::XServer(QSize screen)
{
    // For example, the default size gives "1600x1000x24".
    const std::string geometry = std::to_string(screen.width()) + "x" + std::to_string(screen.height()) + "x24";
    int fds[2];
    // Xvfb writes its display number to the write end of this pipe.
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    // In the child, stdio goes to /dev/null and the read end is closed; _exit(127) ends a child
    // whose exec failed.
    if (pid_ == 0) {
        close(fds[0]);
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", geometry.c_str(), "-dpi", "96",
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent closes the write end so that an Xvfb that exits yields EOF (read returns 0)
    // instead of a read that waits forever.
    close(fds[1]);
    // Xvfb writes its display number once it accepts clients.
    std::string number;
    // Reads one character at a time, waiting up to 200 ms per poll, until a newline or EOF; "99\n"
    // gives display ":99".
    const auto end = Clock::now() + 20s;
    while (Clock::now() < end) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 200) > 0) {
            char c;
            const ssize_t n = read(fds[0], &c, 1);
            if (n <= 0 || c == '\n')
                break;
            number += c;
        }
    }
    close(fds[0]);
    // With no number, the child is killed and reaped before the throw, so no Xvfb is left behind.
    if (number.empty()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("Xvfb did not start (is the package xvfb installed?)");
    }
    display_ = ":" + number;
    dpy_ = XOpenDisplay(display_.c_str());
    if (!dpy_)
        throw std::runtime_error("cannot connect to " + display_);
    // The handler applies to the whole process, so any X error on any connection is dropped rather
    // than ending the program.
    XSetErrorHandler(ignoreXErrors);
    int event, error, major, minor;
    // XTest is required up front because moveTo, button and key depend on it.
    if (!XTestQueryExtension(dpy_, &event, &error, &major, &minor))
        throw std::runtime_error("the X server has no XTest extension");
}

// Openbox stops first, then this connection closes, and Xvfb goes last, so the server outlives its
// clients.
XServer::~XServer()
{
    if (wm_ > 0) {
        kill(wm_, SIGTERM);
        // Polls every 20 ms for up to 5 s for the child to be reaped before SIGKILL.
        if (!waitFor([&] { return waitpid(wm_, nullptr, WNOHANG) == wm_; }, 5s, 20ms)) {
            kill(wm_, SIGKILL);
            waitpid(wm_, nullptr, 0);
        }
    }
    if (dpy_)
        XCloseDisplay(dpy_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        if (!waitFor([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 5s, 20ms)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
}

// dpy_ and pid_ are reset so the destructor skips both; wm_ is left, so the destructor still
// signals openbox.
void XServer::die()
{
    if (dpy_)
        XCloseDisplay(dpy_);
    dpy_ = nullptr;
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

// Prefers _NET_WM_NAME typed UTF8_STRING, read up to 1024 32-bit units, and otherwise falls back
// to XFetchName; without either the result is empty.
std::string XServer::windowName(Window w)
{
    const Atom utf8 = XInternAtom(dpy_, "UTF8_STRING", False);
    const Atom netName = XInternAtom(dpy_, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(dpy_, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success
        && data && type == utf8) {
        name.assign(reinterpret_cast<char*>(data), count);
    } else {
        char* plain = nullptr;
        if (XFetchName(dpy_, w, &plain) && plain) {
            name = plain;
            XFree(plain);
        }
    }
    // data can be set even when the fallback ran, such as for a property of another type, so it is
    // freed after both branches.
    if (data)
        XFree(data);
    return name;
}

std::vector<XServer::TopWindow> XServer::topWindows()
{
    std::vector<TopWindow> out;
    Window root = DefaultRootWindow(dpy_), parent, *children = nullptr;
    unsigned int count = 0;
    std::vector<Window> managed;
    // Both sources list windows bottom first: _NET_CLIENT_LIST_STACKING under a window manager,
    // and otherwise XQueryTree, whose children come in stacking order.
    if (wm_ > 0) {
        // The managed windows lie inside the frames the window manager made.
        for (long w : numbers(root, "_NET_CLIENT_LIST_STACKING"))
            managed.push_back(Window(w));
    } else {
        if (!XQueryTree(dpy_, root, &root, &parent, &children, &count))
            return out;
        managed.assign(children, children + count);
        if (children)
            XFree(children);
    }
    const Atom pidAtom = XInternAtom(dpy_, "_NET_WM_PID", False);
    for (Window w : managed) {
        TopWindow t;
        t.id = w;
        XWindowAttributes a;
        // A window that has vanished fails here and is skipped; ignoreXErrors keeps that from
        // being fatal.
        if (!XGetWindowAttributes(dpy_, t.id, &a))
            continue;
        t.viewable = a.map_state == IsViewable;
        int x = a.x, y = a.y;
        Window child;
        // Under openbox the geometry is relative to the frame, so the window's origin is
        // translated into root coordinates; children of the root already have root coordinates.
        if (wm_ > 0)
            XTranslateCoordinates(dpy_, w, root, 0, 0, &x, &y, &child);
        t.rect = QRect(x, y, a.width, a.height);
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        // Xlib returns 32-bit property data as an array of long, hence the unsigned long read;
        // without the property, pid stays 0.
        if (XGetWindowProperty(dpy_, t.id, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data)
                == Success
            && data && n == 1)
            t.pid = pid_t(*reinterpret_cast<unsigned long*>(data));
        if (data)
            XFree(data);
        t.name = windowName(t.id);
        out.push_back(t);
    }
    return out;
}

// wm_ is set even when fork fails; its negative value then makes the destructor skip it.
void XServer::startWindowManager()
{
    wm_ = fork();
    if (wm_ < 0)
        throw std::runtime_error("fork failed");
    if (wm_ == 0) {
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        setenv("DISPLAY", display_.c_str(), 1);
        execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Up once it names itself on the root window.
    if (!waitFor([&] { return !numbers(DefaultRootWindow(dpy_), "_NET_SUPPORTING_WM_CHECK").empty(); }, 20s))
        throw std::runtime_error("openbox did not start (is the package openbox installed?)");
}

// Accepts any property type but keeps only format-32 data, up to 4096 values; anything else, or a
// missing property, gives an empty vector.
std::vector<long> XServer::numbers(Window w, const char* property)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<long> out;
    if (XGetWindowProperty(dpy_, w, XInternAtom(dpy_, property, False), 0, 4096, False, AnyPropertyType, &type,
                           &format, &count, &after, &data)
            == Success
        && data && format == 32)
        out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
    if (data)
        XFree(data);
    return out;
}

// Each value is read as an atom; values with no name are dropped.
std::vector<std::string> XServer::atomNames(Window w, const char* property)
{
    std::vector<std::string> out;
    for (long a : numbers(w, property)) {
        char* name = XGetAtomName(dpy_, Atom(a));
        if (name) {
            out.emplace_back(name);
            XFree(name);
        }
    }
    return out;
}

// Without a window manager the property is usually unset, which gives 0.
Window XServer::activeWindow()
{
    const auto active = numbers(DefaultRootWindow(dpy_), "_NET_ACTIVE_WINDOW");
    return active.empty() ? 0 : Window(active.front());
}

Window XServer::focusWindow()
{
    Window w = 0;
    int revert = 0;
    XGetInputFocus(dpy_, &w, &revert);
    return w;
}

// Throws when XGetImage fails, for example for a rectangle that goes past the root.
QImage XServer::grab(const QRect& r)
{
    XImage* image = XGetImage(dpy_, DefaultRootWindow(dpy_), r.x(), r.y(), unsigned(r.width()),
                              unsigned(r.height()), AllPlanes, ZPixmap);
    if (!image)
        throw std::runtime_error("XGetImage failed");
    QImage out(r.size(), QImage::Format_RGB32);
    for (int y = 0; y < r.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        // The fast path covers 32-bit pixels with red in bits 16 to 23 and blue in bits 0 to 7:
        // each word is copied with its alpha byte forced opaque. Any other layout goes pixel by
        // pixel through XGetPixel, shifting the red, green and blue masks by 16, 8 and 0.
        if (image->bits_per_pixel == 32 && image->red_mask == 0xff0000 && image->blue_mask == 0xff) {
            const auto* src = reinterpret_cast<const quint32*>(image->data + y * image->bytes_per_line);
            for (int x = 0; x < r.width(); ++x)
                line[x] = 0xff000000u | src[x];
        } else {
            for (int x = 0; x < r.width(); ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                line[x] = qRgb(int((p & image->red_mask) >> 16), int((p & image->green_mask) >> 8),
                               int(p & image->blue_mask));
            }
        }
    }
    // Frees the image and its pixel data.
    XDestroyImage(image);
    return out;
}

void XServer::moveTo(int x, int y)
{
    // The move is absolute, on the default screen.
    XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), x, y, CurrentTime);
    XSync(dpy_, False);
}

// Sends one press or one release; a click needs both.
void XServer::button(int button, bool down)
{
    XTestFakeButtonEvent(dpy_, unsigned(button), down ? True : False, CurrentTime);
    XSync(dpy_, False);
}

// The keysym is named as XStringToKeysym expects, e.g. "Return"; a press and a release are sent
// together.
void XServer::key(const char* keysymName)
{
    const KeyCode code = XKeysymToKeycode(dpy_, XStringToKeysym(keysymName));
    XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
    XSync(dpy_, False);
}

// A WM_PROTOCOLS message carrying WM_DELETE_WINDOW; with no event mask it goes to the client that
// created the window.
void XServer::requestClose(Window w)
{
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, w, False, NoEventMask, &e);
    XSync(dpy_, False);
}

void XServer::focus(Window w)
{
    XSetInputFocus(dpy_, w, RevertToPointerRoot, CurrentTime);
    XSync(dpy_, False);
}

// Under openbox, move and resize requests are redirected to the window manager, which decides the
// outcome.
void XServer::moveWindow(Window w, int x, int y)
{
    XMoveWindow(dpy_, w, x, y);
    XSync(dpy_, False);
}

void XServer::resizeWindow(Window w, int width, int height)
{
    XResizeWindow(dpy_, w, unsigned(width), unsigned(height));
    XSync(dpy_, False);
}

// An EWMH _NET_WM_STATE request sent to the root with the substructure masks so the window manager
// receives it; it adds both maximised states at once.
void XServer::maximise(Window w)
{
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy_, "_NET_WM_STATE", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;   // add
    e.xclient.data.l[1] = long(XInternAtom(dpy_, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    e.xclient.data.l[2] = long(XInternAtom(dpy_, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    e.xclient.data.l[3] = 2;   // asked for by the player
    XSendEvent(dpy_, DefaultRootWindow(dpy_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(dpy_, False);
}

void XServer::sync() { XSync(dpy_, False); }
