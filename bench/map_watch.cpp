// Tells when a window of a given title is mapped, without polling the X server.
//
//     map_watch TITLE [TOP]
//
// Prints "ready" once it listens, then, when a top-level window named TITLE (or a window
// manager's frame holding it) is mapped, the time of that moment in milliseconds on
// CLOCK_MONOTONIC. With TOP it then follows that window's moves and prints the time again when
// its top edge reaches TOP (at once if it was mapped there), for a window that slides in; then
// it exits. The benchmark starts a program after "ready" and takes the
// difference; looking the windows up by polling would load the X server while the program
// starts, and measure no finer than a poll.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <xcb/xcb.h>

static xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), NULL);
    xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}

static int named(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type, const char* title)
{
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, type, 0, 1024), NULL);
    int match = r && xcb_get_property_value_length(r) == (int)strlen(title) &&
                memcmp(xcb_get_property_value(r), title, strlen(title)) == 0;
    free(r);
    return match;
}

/* The window itself or, for a frame, one of its children carries the title. */
static int holds(xcb_connection_t* c, xcb_window_t w, xcb_atom_t netName, xcb_atom_t utf8, const char* title, int depth)
{
    if (named(c, w, netName, utf8, title) || named(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, title))
        return 1;
    if (depth == 0)
        return 0;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), NULL);
    int found = 0;
    if (tree) {
        xcb_window_t* kids = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i)
            found = holds(c, kids[i], netName, utf8, title, depth - 1);
        free(tree);
    }
    return found;
}

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: map_watch TITLE [TOP]\n");
        return 2;
    }
    xcb_connection_t* c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "map_watch: cannot open the display\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t netName = atom(c, "_NET_WM_NAME"), utf8 = atom(c, "UTF8_STRING");
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_request_check(c, xcb_change_window_attributes_checked(c, screen->root, XCB_CW_EVENT_MASK, &mask));
    printf("ready\n");
    fflush(stdout);
    xcb_window_t mapped = XCB_WINDOW_NONE;
    for (xcb_generic_event_t* e; (e = xcb_wait_for_event(c)); free(e)) {
        const int type = e->response_type & 0x7f;
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const double ms = now.tv_sec * 1e3 + now.tv_nsec / 1e6;
        if (type == XCB_MAP_NOTIFY && mapped == XCB_WINDOW_NONE) {
            const xcb_window_t w = ((xcb_map_notify_event_t*)e)->window;
            if (!holds(c, w, netName, utf8, argv[1], 2))
                continue;
            printf("%.3f\n", ms);
            fflush(stdout);
            if (argc == 2)
                return 0;
            mapped = w;
            xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), NULL);
            const int top = g ? g->y : -100000;
            free(g);
            if (top == atoi(argv[2])) {
                printf("%.3f\n", ms);
                return 0;
            }
        } else if (type == XCB_CONFIGURE_NOTIFY && mapped != XCB_WINDOW_NONE) {
            const xcb_configure_notify_event_t* ce = (xcb_configure_notify_event_t*)e;
            if (ce->window == mapped && ce->y == atoi(argv[2])) {
                printf("%.3f\n", ms);
                return 0;
            }
        }
    }
    return 1;
}
