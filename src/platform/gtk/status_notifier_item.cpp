/*
 * Serves a tray icon on the session bus. create exports the dbusmenu tree when the builder has a
 * menu, then registers an object whose properties are read from builder_ and names_. It then asks
 * for a per-process bus name and watches the watcher's name. Registering with the watcher needs
 * both the name and a watcher. name_acquired and watcher_appeared each set their own flag and try,
 * so whichever event comes second sends the call, and every new watcher owner gets it again.
 * Activate, SecondaryActivate and ContextMenu calls become a press and release pair passed to
 * builder_.on_tray_icon_event.
 */
#include "platform/gtk/status_notifier_item.h"

#include <unistd.h>

#include <cstring>
#include <utility>

#include "platform/glib/gerror_text.h"
#include "platform/linux/argb_pixmap.h"

namespace platform::gtk {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// Declares what get_property and method_call answer; a read of any other name gets
// G_DBUS_ERROR_UNKNOWN_PROPERTY.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// The parsed node is kept for the life of the process, so the interface pointer it returns stays
// valid for every registration.
GDBusInterfaceInfo* item_interface() {
    // Parsed once; the text is ours, so it cannot fail.
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    return g_dbus_node_info_lookup_interface(node, kItemInterface);
}

// a(iiay): no image gives an empty list.
GVariant* pixmaps(const std::optional<Image>& image) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
    if (image) {
        std::vector<uint8_t> argb = argb32_network_order(*image);
        if (!argb.empty()) {
            GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(),
                                                        argb.size(), sizeof(uint8_t));
            g_variant_builder_add(&list, "(ii@ay)", static_cast<gint32>(image->width),
                                  static_cast<gint32>(image->height), bytes);
        }
    }
    return g_variant_builder_end(&list);
}

// The text fills the third field of the struct; the icon name, the icon list and the last string
// stay empty.
GVariant* tooltip(const std::optional<std::string>& text) {
    GVariantBuilder no_icon;
    g_variant_builder_init(&no_icon, G_VARIANT_TYPE("a(iiay)"));
    // The builder is passed by address and ended by g_variant_new, which takes its contents.
    return g_variant_new("(sa(iiay)ss)", "", &no_icon, text ? text->c_str() : "", "");
}

}  // namespace

// Each callback's data is the StatusNotifierItem passed when the object, name or watch was
// registered.
struct StatusNotifierItem::Callbacks {
    // Category, Status and WindowId are fixed; Id and Title come from names_, and the icon,
    // tooltip and menu fields come from builder_.
    static GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                  const gchar* name, GError** error, gpointer data) {
        const auto& self = *static_cast<StatusNotifierItem*>(data);
        const std::string_view property(name);
        if (property == "Category") return g_variant_new_string("ApplicationStatus");
        if (property == "Id") return g_variant_new_string(self.names_.id.c_str());
        if (property == "Title") return g_variant_new_string(self.names_.title.c_str());
        if (property == "Status") return g_variant_new_string("Active");
        if (property == "WindowId") return g_variant_new_int32(0);
        if (property == "IconPixmap") return pixmaps(self.builder_.icon);
        if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap")
            return pixmaps(std::nullopt);
        // Qt hosts ask for IconThemePath at every registration.
        if (property == "IconName" || property == "IconThemePath" ||
            property == "OverlayIconName" || property == "AttentionIconName" ||
            property == "AttentionMovieName")
            return g_variant_new_string("");
        if (property == "ToolTip") return tooltip(self.builder_.tooltip);
        if (property == "ItemIsMenu")
            return g_variant_new_boolean(self.builder_.menu_on_left_click);
        // Without a menu the path is "/", which tells the panel that there is no menu object.
        if (property == "Menu")
            return g_variant_new_object_path(self.builder_.menu ? kMenuPath : "/");
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
        return nullptr;
    }

    static void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar* method, GVariant* parameters,
                            GDBusMethodInvocation* invocation, gpointer data) {
        auto& self = *static_cast<StatusNotifierItem*>(data);
        // Answered first: what the handler does may take a while.
        GVariant* args = g_variant_ref(parameters);
        g_dbus_method_invocation_return_value(invocation, nullptr);
        const std::string_view name(method);
        // Activate maps to the left button, SecondaryActivate to the middle one and ContextMenu to
        // the right one. Scroll and any other method get only the empty reply.
        if (name == "Activate") self.emit_clicks(MouseButton::left, args);
        if (name == "SecondaryActivate") self.emit_clicks(MouseButton::middle, args);
        if (name == "ContextMenu") self.emit_clicks(MouseButton::right, args);
        g_variant_unref(args);
    }

    static void name_acquired(GDBusConnection*, const gchar*, gpointer data) {
        auto& self = *static_cast<StatusNotifierItem*>(data);
        self.name_owned_ = true;
        self.register_with_watcher();
    }

    // Losing the name only stops later registrations; nothing is sent to the watcher.
    static void name_lost(GDBusConnection*, const gchar*, gpointer data) {
        static_cast<StatusNotifierItem*>(data)->name_owned_ = false;
    }

    // Called for each new owner of the watcher's name: a panel that starts
    // later, or one that takes over from another, learns of the item.
    static void watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        auto& self = *static_cast<StatusNotifierItem*>(data);
        self.watcher_present_ = true;
        self.register_with_watcher();
    }

    static void watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
        static_cast<StatusNotifierItem*>(data)->watcher_present_ = false;
    }
};

// The bus gets a reference of its own, held by bus_ for the item's lifetime.
StatusNotifierItem::StatusNotifierItem(App& app, GDBusConnection* bus, TrayIconBuilder builder,
                                       ItemNames names)
    : app_(app),
      bus_(static_cast<GDBusConnection*>(g_object_ref(bus))),
      builder_(std::move(builder)),
      names_(std::move(names)) {}

Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::create(App& app,
                                                                       GDBusConnection* bus,
                                                                       TrayIconBuilder builder,
                                                                       ItemNames names) {
    // The item is heap-allocated before any registration, so the pointer handed to GDBus and to
    // the menu lambda keeps its address when the unique_ptr is returned.
    std::unique_ptr<StatusNotifierItem> item(
        new StatusNotifierItem(app, bus, std::move(builder), std::move(names)));
    StatusNotifierItem* self = item.get();
    if (self->builder_.menu) {
        auto menu = export_menu(*self->builder_.menu, kMenuPath, [self](const std::string& id) {
            // on_menu_event is optional; a choice made without one is dropped.
            if (self->builder_.on_menu_event) self->builder_.on_menu_event(self->app_, {id});
        });
        // On failure the item is destroyed with every id still zero, so the destructor releases
        // nothing on the bus.
        if (!menu) return menu.error();
        self->menu_ = std::move(menu.value());
    }

    // The set_property slot is null, so every property can only be read.
    static const GDBusInterfaceVTable vtable{
        Callbacks::method_call, Callbacks::get_property, nullptr, {}};
    GError* error = nullptr;
    self->object_id_ = g_dbus_connection_register_object(bus, kItemPath, item_interface(), &vtable,
                                                         self, nullptr, &error);
    // Zero is GDBus's mark of a failed registration; the GError then holds the reason.
    if (self->object_id_ == 0) {
        Error failed = glib::error_from_gerror(error, "the tray icon could not be served");
        g_clear_error(&error);
        return failed;
    }

    // The name the freedesktop rules give an item: unique to this process and icon.
    self->bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    self->name_owner_id_ =
        g_bus_own_name_on_connection(bus, self->bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                     Callbacks::name_acquired, Callbacks::name_lost, self, nullptr);
    // The watch reports a watcher that already exists as well as later ones, so an icon appears
    // whether the panel started before or after the program.
    self->watch_id_ = g_bus_watch_name_on_connection(
        bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, Callbacks::watcher_appeared,
        Callbacks::watcher_vanished, self, nullptr);
    return item;
}

// The watch and the name go before the object, each only when its id is nonzero; a create that
// failed part way leaves the later ids at zero.
StatusNotifierItem::~StatusNotifierItem() {
    if (watch_id_) g_bus_unwatch_name(watch_id_);
    if (name_owner_id_) g_bus_unown_name(name_owner_id_);
    if (object_id_) g_dbus_connection_unregister_object(bus_.get(), object_id_);
}

void StatusNotifierItem::register_with_watcher() {
    if (!name_owned_ || !watcher_present_) return;
    // A watcher that refuses leaves the program without an icon until the
    // next watcher appears; nothing else depends on it.
    g_dbus_connection_call(bus_.get(), kWatcherName, kWatcherPath, kWatcherName,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

// The panel tells only that the button was used: a press and a release.
void StatusNotifierItem::emit_clicks(MouseButton button, GVariant* parameters) {
    if (!builder_.on_tray_icon_event) return;
    gint32 x = 0, y = 0;
    // Every mapped method carries two int32 arguments (x, y), so the "(ii)" format matches all
    // three.
    g_variant_get(parameters, "(ii)", &x, &y);
    for (MouseButtonState state : {MouseButtonState::down, MouseButtonState::up}) {
        builder_.on_tray_icon_event(app_,
                                    tray_event::Click{builder_.id, {x, y}, {}, button, state});
    }
}

}  // namespace platform::gtk
