/*
 * Turns a page's request for permissions into an allow, a refusal or a question, and keeps the
 * answers in a JSON file. decide_permission compares the page's origin with the application's and
 * then looks in the kept SitePermissions; permission_question words what is left to ask.
 * PermissionQuestions holds the requests of one window while they wait: add() places one,
 * close_open() hands back everyone the answer is for, and next() must follow to bring up the next
 * question. remember_site_permission writes an answer through the same parse and serialize pair
 * that reads the file, so both must agree on origin form and names.
 */
#include "platform/browser/permissions.h"

#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/system/files.h"
#include "platform/system/os_error.h"
#include "platform/text/i18n.h"
#include "platform/url/url.h"

namespace pellix::browser {
namespace {

using Json = nlohmann::json;

// Far more than the answers for every server a person ever used.
constexpr std::size_t kMaxFileBytes = 1024 * 1024;

constexpr std::string_view kAllow = "allow";
constexpr std::string_view kDeny = "deny";

// The phrase must read on after "wants to" in permission_question, so it starts with a bare verb.
std::string_view what_it_wants(Permission permission) {
  switch (permission) {
    case Permission::kNotifications:
      return _("show notifications");
    case Permission::kGeolocation:
      return _("know your location");
    case Permission::kCamera:
      return _("use your camera");
    case Permission::kMicrophone:
      return _("use your microphone");
    case Permission::kClipboardRead:
      return _("see what you copied to the clipboard");
    case Permission::kPersistentStorage:
      return _("store data permanently on this device");
  }
  // Reached only by a value outside the enum. A new permission needs a case here and in
  // permission_name, and a place in kAllPermissions, which the loops below walk.
  return "";
}

}  // namespace

// These names are the keys in the file. After a rename, parse_site_permissions skips the old key,
// and the next rewrite of the file leaves it out.
std::string_view permission_name(Permission permission) {
  switch (permission) {
    case Permission::kNotifications:
      return "notifications";
    case Permission::kGeolocation:
      return "geolocation";
    case Permission::kCamera:
      return "camera";
    case Permission::kMicrophone:
      return "microphone";
    case Permission::kClipboardRead:
      return "clipboard-read";
    case Permission::kPersistentStorage:
      return "persistent-storage";
  }
  return "";
}

// Searches permission_name backwards, so the two cannot drift apart. The match is exact, case
// included.
std::optional<Permission> permission_named(std::string_view name) {
  for (Permission p : kAllPermissions) {
    if (permission_name(p) == name) {
      return p;
    }
  }
  return std::nullopt;
}

// Nothing means the user was never asked, which decide_permission treats differently from a kept
// denial. The map's std::less<> lets a string_view be looked up without building a string.
std::optional<Answer> SitePermissions::find(std::string_view origin, Permission permission) const {
  auto site = m_origins.find(origin);
  if (site == m_origins.end()) {
    return std::nullopt;
  }
  auto answer = site->second.find(permission);
  if (answer == site->second.end()) {
    return std::nullopt;
  }
  return answer->second;
}

// A later answer replaces the earlier one. The origin is stored as given, so pass one that
// web_origin returned: any other form is written out but skipped when the file is read again.
void SitePermissions::set(const std::string& origin, Permission permission, Answer answer) {
  m_origins[origin][permission] = answer;
}

std::optional<std::string> web_origin(std::string_view url) {
  auto parsed = url::parse(url);
  if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) {
    return std::nullopt;
  }
  return parsed->origin();
}

SitePermissions parse_site_permissions(std::string_view text) {
  SitePermissions permissions;
  Json root = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false,
                          /*ignore_comments=*/false);
  // With exceptions off, text that is not JSON gives a discarded value, which is no object either
  // and so ends here too.
  if (!root.is_object()) {
    return permissions;
  }
  auto origins = root.find("origins");
  if (origins == root.end() || !origins->is_object()) {
    return permissions;
  }
  for (const auto& [origin, answers] : origins->items()) {
    // Only an origin exactly as the shell writes it: a key that merely
    // parses to one ("https://Erp.Example.com/path") was not written here.
    if (web_origin(origin) != origin || !answers.is_object()) {
      continue;
    }
    for (const auto& [name, value] : answers.items()) {
      auto permission = permission_named(name);
      // A bad entry costs only itself; the origin's other answers are still read.
      if (!permission || !value.is_string()) {
        continue;
      }
      // get_ref throws on a value of another type, so the is_string() check has to come first.
      const auto& word = value.get_ref<const std::string&>();
      if (word == kAllow) {
        permissions.set(origin, *permission, Answer::kAllow);
      } else if (word == kDeny) {
        permissions.set(origin, *permission, Answer::kDeny);
      }
    }
  }
  return permissions;
}

std::string serialize_site_permissions(const SitePermissions& permissions) {
  Json origins = Json::object();
  for (const auto& [origin, answers] : permissions.origins()) {
    Json entry = Json::object();
    for (const auto& [permission, answer] : answers) {
      entry[std::string(permission_name(permission))] =
          std::string(answer == Answer::kAllow ? kAllow : kDeny);
    }
    origins[origin] = std::move(entry);
  }
  // The JSON library reads a list of pairs that start with a string as an object, so this is
  // {"origins": {...}} and not an array.
  Json root = {{"origins", std::move(origins)}};
  // The replace handler puts a substitute character where a string is not valid UTF-8; the default
  // handler would throw.
  return root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

SitePermissions read_site_permissions(const std::filesystem::path& file) {
  auto text = system::read_regular_file(file, kMaxFileBytes);
  if (!text) {
    return {};
  }
  return parse_site_permissions(*text);
}

std::expected<void, std::string> remember_site_permission(const std::filesystem::path& file,
                                                          const std::string& origin,
                                                          PermissionSet permissions,
                                                          Answer answer) {
  // Entries the parser skips are not in `kept`, so they are gone from the file after the rewrite
  // below.
  SitePermissions kept = read_site_permissions(file);
  for (Permission p : kAllPermissions) {
    if (permissions.contains(p)) {
      kept.set(origin, p, answer);
    }
  }
  // A bare file name has an empty parent path and so no folder to make.
  if (const auto folder = file.parent_path(); !folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // create_directories returns false for a folder that already exists, so only the error code
    // tells a failure.
    if (ec) {
      return std::unexpected(system::os_error_text(ec));
    }
  }
  return system::replace_file(file, serialize_site_permissions(kept));
}

Decision decide_permission(std::string_view page_url,
                           std::optional<std::string_view> application_origin,
                           PermissionSet permissions, const SitePermissions& kept) {
  // Without the check for an empty set, the loop below would find nothing to object to and the
  // result would be kAllow.
  if (!application_origin || permissions.empty()) {
    return Decision::kDeny;
  }
  const auto page = web_origin(page_url);
  const auto server = web_origin(*application_origin);
  // Scheme, host and port all count: a page on http is refused when the application is on https,
  // even on the same host.
  if (!page || !server || *page != *server) {
    return Decision::kDeny;
  }
  // The set gets one decision. Camera allowed and microphone denied gives kDeny; camera allowed
  // and microphone never answered gives kAsk, for both together.
  bool all_allowed = true;
  for (Permission p : kAllPermissions) {
    if (!permissions.contains(p)) {
      continue;
    }
    const auto answer = kept.find(*page, p);
    // An empty optional equals neither answer, so a permission without one passes this test and
    // then clears all_allowed.
    if (answer == Answer::kDeny) {
      return Decision::kDeny;
    }
    all_allowed = all_allowed && answer == Answer::kAllow;
  }
  return all_allowed ? Decision::kAllow : Decision::kAsk;
}

std::string site_label(std::string_view url) {
  auto parsed = url::parse(url);
  // Text that does not parse is shown unchanged, so the question still names something.
  if (!parsed) {
    return std::string(url);
  }
  return parsed->host();
}

std::string permission_question(std::string_view site, PermissionSet permissions) {
  // Collected in the order of kAllPermissions, whatever order the page asked in.
  std::vector<std::string_view> wants;
  for (Permission p : kAllPermissions) {
    if (permissions.contains(p)) {
      wants.push_back(what_it_wants(p));
    }
  }
  // TRANSLATORS: {0} is the site, {1} what it asks for, as in "use your
  // camera" or "show notifications and know your location".
  const char* question = _("{0} wants to {1}");
  // Camera and microphone together read as one thing used.
  if (permissions == PermissionSet{Permission::kCamera, Permission::kMicrophone}) {
    return text::fill(question, {site, _("use your camera and microphone")});
  }
  // With three wants, i = 1 adds ", " and i = 2 adds " and ", giving "a, b and c". Camera and
  // microphone asked for along with something else also come through here, as separate items.
  std::string list;
  for (std::size_t i = 0; i < wants.size(); ++i) {
    if (i > 0) {
      // TRANSLATORS: the words between the last two things asked for.
      list += i + 1 == wants.size() ? _(" and ") : _(", ");
    }
    list += wants[i];
  }
  return text::fill(question, {site, list});
}

PermissionQuestions::Placed PermissionQuestions::add(std::uint64_t request,
                                                     PermissionSet permissions) {
  // With nothing open, a new request opens at once, even ahead of waiting ones. Call next() right
  // after close_open() to keep their turn.
  if (!m_open) {
    m_open = Question{permissions, {request}};
    return Placed::kAskNow;
  }
  auto join = [&](Question& question) {
    if (question.permissions != permissions) {
      return false;
    }
    // The count includes the request that started the question, so the seventeenth for the same
    // set is refused.
    if (question.requests.size() >= kMaxJoined) {
      return false;
    }
    question.requests.push_back(request);
    return true;
  };
  // Only an identical set joins: camera alone does not join camera with microphone. When the
  // matching question is full the request is refused, not placed as a second question for the same
  // set.
  if (m_open->permissions == permissions) {
    return join(*m_open) ? Placed::kQueued : Placed::kRefused;
  }
  for (Question& waiting : m_waiting) {
    if (waiting.permissions == permissions) {
      return join(waiting) ? Placed::kQueued : Placed::kRefused;
    }
  }
  // One open and three waiting questions of 16 requests each bound the whole store to 64 requests.
  if (m_waiting.size() >= kMaxWaiting) {
    return Placed::kRefused;
  }
  m_waiting.push_back(Question{permissions, {request}});
  return Placed::kQueued;
}

std::optional<PermissionSet> PermissionQuestions::open() const {
  if (!m_open) {
    return std::nullopt;
  }
  return m_open->permissions;
}

// Closes without opening another, which leaves room to call settle_waiting() with the new answer
// before next() picks a question that it already covers.
std::optional<PermissionQuestions::Answered> PermissionQuestions::close_open() {
  if (!m_open) {
    return std::nullopt;
  }
  // The requests must be moved out before reset() destroys them.
  Answered answered{std::move(m_open->requests), m_open->permissions};
  m_open.reset();
  return answered;
}

// Changes nothing while a question is open, so an extra call is harmless. Waiting questions open
// in the order they came.
std::optional<PermissionSet> PermissionQuestions::next() {
  if (!m_open && !m_waiting.empty()) {
    m_open = std::move(m_waiting.front());
    m_waiting.erase(m_waiting.begin());
  }
  return open();
}

// The request numbers are forgotten here, so the returned list is the caller's last chance to
// answer them: the open question's first, then the waiting ones in order.
std::vector<std::uint64_t> PermissionQuestions::clear() {
  std::vector<std::uint64_t> all;
  if (m_open) {
    all = std::move(m_open->requests);
    m_open.reset();
  }
  for (Question& waiting : m_waiting) {
    all.insert(all.end(), waiting.requests.begin(), waiting.requests.end());
  }
  m_waiting.clear();
  return all;
}

}  // namespace pellix::browser
