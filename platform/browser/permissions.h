// What a page may ask of the desktop (notifications, location, camera,
// microphone, reading the clipboard, keeping its storage), who may ask, and
// the answers the user gave, kept per origin in a small JSON file of the
// shell in the settings folder:
//
//   {
//     "origins": {
//       "https://erp.example.com": {"notifications": "allow", "camera": "deny"}
//     }
//   }
//
// Only the top-level page of the application's origin (the server in force,
// as the shell tells it) is ever asked about; every
// other page (another site in a frame or a pop-up, the shell's own page, an
// error page) is refused without a question. A person takes an answer back
// by editing the file or deleting it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellix::browser {

inline constexpr std::string_view kSitePermissionsFileName = "site-permissions.json";

enum class Permission : std::uint8_t {
  kNotifications,
  kGeolocation,
  kCamera,
  kMicrophone,
  kClipboardRead,
  kPersistentStorage,
};

// Every permission, in the order questions name them.
inline constexpr Permission kAllPermissions[] = {
    Permission::kNotifications, Permission::kGeolocation,   Permission::kCamera,
    Permission::kMicrophone,    Permission::kClipboardRead, Permission::kPersistentStorage,
};

// A set of permissions asked for together (a page asking for camera and
// microphone at once asks one question).
class PermissionSet {
 public:
  PermissionSet() = default;
  PermissionSet(std::initializer_list<Permission> permissions) {
    for (Permission p : permissions) {
      add(p);
    }
  }
  void add(Permission p) { m_bits |= bit(p); }
  bool contains(Permission p) const { return (m_bits & bit(p)) != 0; }
  bool empty() const { return m_bits == 0; }
  friend bool operator==(PermissionSet, PermissionSet) = default;

 private:
  static std::uint8_t bit(Permission p) {
    return static_cast<std::uint8_t>(1U << static_cast<unsigned>(p));
  }
  std::uint8_t m_bits = 0;
};

// The name in the file, as the Permissions API names it ("notifications",
// "geolocation", "camera", "microphone", "clipboard-read",
// "persistent-storage").
std::string_view permission_name(Permission permission);
std::optional<Permission> permission_named(std::string_view name);

enum class Answer { kAllow, kDeny };

// The answers kept for each origin ("https://host:port", as the URL
// Standard serialises an origin).
class SitePermissions {
 public:
  std::optional<Answer> find(std::string_view origin, Permission permission) const;
  void set(const std::string& origin, Permission permission, Answer answer);
  // Origins with at least one answer, sorted.
  const std::map<std::string, std::map<Permission, Answer>, std::less<>>& origins() const {
    return m_origins;
  }
  friend bool operator==(const SitePermissions&, const SitePermissions&) = default;

 private:
  std::map<std::string, std::map<Permission, Answer>, std::less<>> m_origins;
};

// The answers in the file's text. An entry whose origin is not a serialised
// http or https origin, or whose answer is neither "allow" nor "deny", is
// left out; a text that is not such a file at all holds nothing.
SitePermissions parse_site_permissions(std::string_view text);
std::string serialize_site_permissions(const SitePermissions& permissions);

// The answers in the file; a missing, unreadable, oversized or damaged file
// holds nothing.
SitePermissions read_site_permissions(const std::filesystem::path& file);

// Keeps one more answer in the file: read again, so that answers another
// launch of the shell kept meanwhile stay, then replaced atomically (the
// folder is made when missing). The error is the system's text.
std::expected<void, std::string> remember_site_permission(const std::filesystem::path& file,
                                                          const std::string& origin,
                                                          PermissionSet permissions, Answer answer);

enum class Decision {
  kAllow,  // kept as allowed
  kDeny,   // refused without a question
  kAsk,    // put to the user
};

// What becomes of a request from the top-level page at `page_url`. Only a
// page on the application's origin (`application_origin` names an address
// on it; an http or https origin) may
// be asked about; a permission denied before is denied again, and a request
// whose every permission was allowed before is allowed.
Decision decide_permission(std::string_view page_url,
                           std::optional<std::string_view> application_origin,
                           PermissionSet permissions, const SitePermissions& kept);

// The origin of an http or https address, serialised; nothing for any other.
std::optional<std::string> web_origin(std::string_view url);

// How the question names the site: host and, when not the default, port.
std::string site_label(std::string_view url);

// "127.0.0.1:8080 wants to show notifications",
// "erp.example.com wants to use your camera and microphone".
std::string permission_question(std::string_view site, PermissionSet permissions);

// The questions of one window, one at a time. A request for what the open
// question asks joins it and gets its answer; others wait their turn, a few
// at most; the rest are refused at once, so that a page asking in a loop
// gets one question and can hold on to nothing more.
class PermissionQuestions {
 public:
  static constexpr std::size_t kMaxWaiting = 3;
  static constexpr std::size_t kMaxJoined = 16;

  enum class Placed {
    kAskNow,   // it is the open question now: show it
    kQueued,   // joined the open question or waits its turn
    kRefused,  // too many waiting: refuse it at once
  };
  Placed add(std::uint64_t request, PermissionSet permissions);

  // The open question, if any.
  std::optional<PermissionSet> open() const;

  struct Answered {
    std::vector<std::uint64_t> requests;  // the open question and those that joined it
    PermissionSet permissions;
  };
  // The open question has been answered (or withdrawn). Nothing when no
  // question was open.
  std::optional<Answered> close_open();

  // When no question is open, the first waiting one becomes open; the open
  // question, if there is one now.
  std::optional<PermissionSet> next();

  // Takes out every waiting request (not the open one) for which `decided`
  // has an answer now, e.g. because the answer just given covers it.
  template <typename Decide>
  std::vector<std::pair<std::uint64_t, Answer>> settle_waiting(Decide decided) {
    std::vector<std::pair<std::uint64_t, Answer>> settled;
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
      if (std::optional<Answer> answer = decided(it->permissions)) {
        for (std::uint64_t request : it->requests) {
          settled.emplace_back(request, *answer);
        }
        it = m_waiting.erase(it);
      } else {
        ++it;
      }
    }
    return settled;
  }

  // Every request, open and waiting, taken out (the page went away).
  std::vector<std::uint64_t> clear();

 private:
  struct Question {
    PermissionSet permissions;
    std::vector<std::uint64_t> requests;
  };
  std::optional<Question> m_open;
  std::vector<Question> m_waiting;
};

}  // namespace pellix::browser
