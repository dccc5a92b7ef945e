#include "platform/credentials/secret_service_backend.h"

#include <libsecret/secret.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/credentials/system_backend.h"
#include "platform/system/glib_ptr.h"

namespace pellix::credentials {
namespace {

// Reading and deleting search with this schema; its flag keeps libsecret from
// adding the schema name to the search, so the attributes alone decide.
const SecretSchema* lookup_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "com.pellix.desktop.SecureValue";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"username", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// Given when an unlock prompt was dismissed or failed: libsecret then hands
// back the items still locked, without an error of its own.
constexpr const char* kStillLocked = "The collection holding the entry is still locked";

using Attributes = GHashTablePtr;

Attributes attributes_of(const Entry& entry) {
  return Attributes(secret_attributes_build(lookup_schema(), "service", entry.service.c_str(),
                                            "username", entry.user_name.c_str(), nullptr));
}

using ItemRef = GObjectPtr<SecretItem>;

// Takes over the list and the references it holds.
std::vector<ItemRef> take_items(GList* list) {
  const GListPtr owned(list);
  std::vector<ItemRef> items;
  for (GList* node = list; node != nullptr; node = node->next) {
    items.push_back(ItemRef::adopt(static_cast<SecretItem*>(node->data)));
  }
  return items;
}

bool is_unreachable(const GError* error) {
  if (error->domain == G_IO_ERROR) {
    // Connecting to the session bus failed.
    return true;
  }
  if (error->domain != G_DBUS_ERROR) {
    return false;
  }
  switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_REPLY:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_NO_NETWORK:
    case G_DBUS_ERROR_TIMEOUT:
    case G_DBUS_ERROR_TIMED_OUT:
    case G_DBUS_ERROR_ACCESS_DENIED:
    case G_DBUS_ERROR_AUTH_FAILED:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      return true;
    default:
      return false;
  }
}

BackendError backend_error(const GError* error) {
  std::string detail = error->message != nullptr ? error->message : "";
  if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
    return {ErrorKind::kNoAccess, std::move(detail)};
  }
  if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_NO_SUCH_OBJECT) {
    return {ErrorKind::kNotFound, std::move(detail)};
  }
  if (is_unreachable(error)) {
    return {ErrorKind::kNoAccess, std::move(detail)};
  }
  return {ErrorKind::kFailure, std::move(detail)};
}

BackendError no_entry() {
  return {ErrorKind::kNotFound, "No matching item"};
}
BackendError still_locked() {
  return {ErrorKind::kNoAccess, kStillLocked};
}

// Each pending call carries its completion through libsecret's user data.
struct WriteCall {
  Backend::Done done;
};
struct ReadCall {
  Backend::ReadDone done;
};
struct RemoveCall {
  Backend::Done done;
  std::vector<ItemRef> items;
  std::size_t next = 0;
};

void on_stored(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<WriteCall> call(static_cast<WriteCall*>(data));
  g_autoptr(GError) error = nullptr;
  if (!secret_password_store_finish(result, &error)) {
    call->done(std::unexpected(backend_error(error)));
    return;
  }
  call->done({});
}

void on_read_search(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ReadCall> call(static_cast<ReadCall*>(data));
  g_autoptr(GError) error = nullptr;
  std::vector<ItemRef> items = take_items(secret_service_search_finish(nullptr, result, &error));
  if (error != nullptr) {
    call->done(std::unexpected(backend_error(error)));
    return;
  }
  if (items.empty()) {
    call->done(std::unexpected(no_entry()));
    return;
  }
  for (const ItemRef& item : items) {
    if (secret_item_get_locked(item.get())) {
      continue;
    }
    SecretValue* value = secret_item_get_secret(item.get());
    if (value == nullptr) {
      call->done(std::unexpected(
          BackendError{ErrorKind::kFailure, "The secret of the item could not be loaded"}));
      return;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    SecretBuffer blob(bytes, length);
    // libsecret keeps secrets in memory it wipes on release.
    secret_value_unref(value);
    call->done(std::move(blob));
    return;
  }
  call->done(std::unexpected(still_locked()));
}

void remove_next(std::unique_ptr<RemoveCall> call);

void on_item_deleted(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<RemoveCall> call(static_cast<RemoveCall*>(data));
  g_autoptr(GError) error = nullptr;
  if (!secret_item_delete_finish(SECRET_ITEM(source), result, &error)) {
    call->done(std::unexpected(backend_error(error)));
    return;
  }
  remove_next(std::move(call));
}

void remove_next(std::unique_ptr<RemoveCall> call) {
  if (call->next == call->items.size()) {
    call->done({});
    return;
  }
  SecretItem* item = call->items[call->next++].get();
  secret_item_delete(item, nullptr, on_item_deleted, call.release());
}

void on_remove_search(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<RemoveCall> call(static_cast<RemoveCall*>(data));
  g_autoptr(GError) error = nullptr;
  call->items = take_items(secret_service_search_finish(nullptr, result, &error));
  if (error != nullptr) {
    call->done(std::unexpected(backend_error(error)));
    return;
  }
  if (call->items.empty()) {
    call->done(std::unexpected(no_entry()));
    return;
  }
  // Deleting only what could be unlocked would report success for an entry
  // that is still there.
  for (const ItemRef& item : call->items) {
    if (secret_item_get_locked(item.get())) {
      call->done(std::unexpected(still_locked()));
      return;
    }
  }
  remove_next(std::move(call));
}

}  // namespace

void SecretServiceBackend::write(const Entry& entry, SecretBuffer blob, Done done) {
  Attributes attributes = attributes_of(entry);
  // secret_value_new copies into memory that libsecret wipes on release; our
  // copy is wiped when `blob` goes out of scope.
  static const gchar kEmpty[] = "";
  SecretValue* value =
      secret_value_new(blob.size() != 0 ? reinterpret_cast<const gchar*>(blob.data()) : kEmpty,
                       static_cast<gssize>(blob.size()), "text/plain");
  // Stored without a schema, so the item carries the two attributes and
  // nothing else: the Secret Service replaces any item that has them (ours,
  // or another program's, whatever schema name it gave), instead of adding a
  // second item beside one that lacks our schema name.
  secret_password_storev_binary(nullptr, attributes.get(), SECRET_COLLECTION_DEFAULT,
                                entry.target_name.c_str(), value, nullptr, on_stored,
                                new WriteCall{std::move(done)});
  secret_value_unref(value);
}

void SecretServiceBackend::read(const Entry& entry, ReadDone done) {
  Attributes attributes = attributes_of(entry);
  secret_service_search(nullptr, lookup_schema(), attributes.get(),
                        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                                       SECRET_SEARCH_LOAD_SECRETS),
                        nullptr, on_read_search, new ReadCall{std::move(done)});
}

void SecretServiceBackend::remove(const Entry& entry, Done done) {
  Attributes attributes = attributes_of(entry);
  secret_service_search(nullptr, lookup_schema(), attributes.get(),
                        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                        nullptr, on_remove_search, new RemoveCall{std::move(done), {}, 0});
}

Backend& system_backend() {
  static SecretServiceBackend backend;
  return backend;
}

}  // namespace pellix::credentials
