/* The web plug-in (QemWeb.so): popup menus and web pages in GTK 3 and
 * WebKitGTK windows on the engine's X display, in a shared object the
 * engine loads the first time a script shows a menu or a page
 * (platform/Plugins.h). This header is the plain C interface both sides
 * compile from. Every call is made on the one thread that started GTK.
 *
 * Texts are UTF-8. */
#ifndef QEM_WEB_PLUGIN_H
#define QEM_WEB_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QEM_WEB_PLUGIN_FILE_NAME "QemWeb.so"
/* Raised whenever a struct below or a function's meaning changes. */
#define QEM_WEB_PLUGIN_ABI_VERSION 5

/* The scheme of the URIs by which a view kept to a folder shows the files
 * of that folder ("qem-folder:///sub/page.html"). */
#define QEM_WEB_FOLDER_SCHEME "qem-folder"

/* Kinds of QemMenuItem. */
#define QEM_MENU_TEXT 0
#define QEM_MENU_SEPARATOR 1
#define QEM_MENU_SUBMENU 2

typedef struct QemMenu QemMenu;

typedef struct QemMenuItem {
    int32_t kind;
    /* The label, with '_' before the access key ("__" for a '_'). */
    const char* label;
    /* The command id a chosen text item answers. */
    int32_t id;
    int32_t checked;
    int32_t grayed;
    /* QEM_MENU_SUBMENU: the submenu (menus may share submenus). */
    const QemMenu* submenu;
} QemMenuItem;

struct QemMenu {
    int32_t count;
    const QemMenuItem* items;
};

/* What a view asks of the engine; each call comes with the view's context. */
typedef struct QemWebViewHooks {
    /* The view's page process ended: the view shows no more pages. */
    void (*ended)(void* context);
    /* Whether the view may load `uri` in its page or in one of the page's
     * frames: nonzero lets it. `file` is the local file a file: URI names,
     * null for any other URI. Asked before every navigation and frame load,
     * those the page starts itself and redirects included, and before a
     * response is shown. Null lets everything. */
    int32_t (*allows)(void* context, const char* uri, const char* file);
    /* The view did not save `uri`: a view downloads nothing, and a response
     * it cannot show as a page (an attachment among them) is dropped. */
    void (*unsaved)(void* context, const char* uri);
    /* Null for a view that is not kept to a folder. Otherwise the view
     * keeps nothing on disk (no cache, no site data), its pages play no
     * media (video and audio elements are not made, no page or frame may
     * fetch media, web sound and media streams are off) and its
     * QEM_WEB_FOLDER_SCHEME URIs,
     * which only pages of that scheme may show or include, are answered
     * with the files this opens:
     * `path` is the URI's path, decoded ("/sub/page.html", relative to the
     * folder), the answer the open descriptor of the file, which the view
     * hands back through fileClosed, or -1 (as for a missing file). */
    int32_t (*openFile)(void* context, const char* path);
    /* The view is done with a descriptor openFile gave (the stream that
     * read it is gone, or it was never read): called once for each, while
     * it is still open; the view closes it when this returns. */
    void (*fileClosed)(void* context, int32_t descriptor);
} QemWebViewHooks;
/* Called every few milliseconds while a menu is shown; nonzero closes the
 * menu as dismissed. */
typedef int32_t (*QemMenuTick)(void* context);

typedef struct QemWebPlugin {
    /* Starts GTK (the X11 back end) on the display DISPLAY names, once:
     * 1 when it runs, 0 when it cannot start. The X error handlers the
     * process had stay in place; GTK's settings are kept in memory (for
     * the page processes too), never in the desktop's store. */
    int32_t (*Start)(void);
    /* Handles at most `most` pending GTK events, without waiting. */
    void (*Pump)(int32_t most);

    /* A view of width x height at (x, y) in an undecorated window made a
     * child of the X window `parent`, drawn in software; null when it
     * cannot be made. The hooks (copied) are called with `context`. Views
     * stay until the process ends. */
    void* (*CreateView)(unsigned long parent, int32_t x, int32_t y, int32_t width, int32_t height,
                        const QemWebViewHooks* hooks, void* context);
    void (*Navigate)(void* view, const char* uri);
    /* Moves and sizes the view's window (sizes at least 1, within what the
     * display takes); when this returns the display has it there. */
    void (*PlaceView)(void* view, int32_t x, int32_t y, int32_t width, int32_t height);
    /* The view window's X id. */
    unsigned long (*ViewWindow)(void* view);

    /* Shows the menu with its top-left corner at (x, y) of the X window and
     * waits until an item is chosen or the menu dismissed (or `tick` says
     * so): the chosen item's command id, or 0. */
    int32_t (*ShowMenu)(const QemMenu* menu, unsigned long window, int32_t x, int32_t y, QemMenuTick tick,
                        void* context);
} QemWebPlugin;

#ifdef __cplusplus
}
#endif

#endif
