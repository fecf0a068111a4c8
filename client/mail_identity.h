#pragma once
// How a mail listed at a check is found again on the POP3 server before it is read or deleted.
// Message numbers change when another mail program deletes a message, and neither ids nor
// headers are proof on their own: a server may give one UIDL id to several mails or use its
// message numbers as ids, and a Message-ID is copied by a mailing list or by any sender. So a
// mail is taken under a number only when everything the check saw and the server says now
// agree on it:
// - an id that the check's UIDL list gave to this mail alone is its identity: the mail is
//   looked for only under the numbers that carry that id now;
// - any other mail is looked for under every number whose id now is its own (repeated) id or
//   one the check never saw: an id the check saw on other mails only rules a number out;
// - the header under the number (TOP n 0) must give the sender, subject, date and Message-ID
//   that were listed (the whole header too for a mail without Message-ID);
// - exactly one number may pass, and no other listed mail with the same header may fit it.
// Otherwise the mail is gone, or cannot be told apart from another one, and nothing is done.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "mail/message.h"
#include "mail/pop3_client.h"

namespace client {

// What a mail's header says of it: its sender, subject, date and Message-ID (and, without a
// Message-ID, the whole header). A long one is kept by its beginning, its size and a hash of
// the whole, so that the keys of a long list do not hold every long header.
struct HeaderKey {
  std::string kept;
  std::size_t size = 0;
  std::size_t hash = 0;
  static constexpr std::size_t kKept = 64 * 1024;
  bool operator==(const HeaderKey&) const = default;
};
// The key of a header as the server sent it and as `parsed` took it apart.
HeaderKey KeyOf(const std::string& header, const mail::Message& parsed);

// What a check saw of the mailbox: the UIDL list (nothing: no UIDL) and each listed mail.
class MailboxAtCheck {
 public:
  struct Listed {
    int number = 0;
    std::optional<std::string> uid;  // the id the check's list gave it
    bool ownUid = false;             // that list gave the id to no other mail
    HeaderKey key;
  };

  explicit MailboxAtCheck(std::optional<std::vector<mail::UniqueId>> uids = std::nullopt);
  void Add(int number, const std::string& header, const mail::Message& parsed);

  const Listed* At(int number) const;
  // How many mails the check's UIDL list gave `id` (0: an id it never saw).
  int Carriers(const std::string& id) const;
  // The listed mails whose header has that key.
  std::vector<const Listed*> WithKey(const HeaderKey& key) const;

 private:
  std::unordered_map<int, std::string> uids_;  // by number
  std::unordered_map<std::string, int> carriers_;
  std::map<int, Listed> listed_;
  std::unordered_multimap<std::size_t, int> byKey_;  // the key's hash: the listed number
};

// Where a listed mail is now.
struct MailWhereabouts {
  enum class State { Found, Gone, Uncertain };
  State state = State::Gone;
  int number = 0;  // when found
  bool Found() const { return state == State::Found; }
};
// What the status line says of a mail not found (Gone or Uncertain).
std::string NotFoundText(MailWhereabouts::State state);

// How a header is taken apart (by default on the spot).
using HeaderParser = std::function<void(mail::Message&, const std::string&)>;

// Finds listed mails on the connected server, for the length of one session (in which the
// numbers hold). UIDL, STAT and each TOP are asked once at most.
class MailFinder {
 public:
  MailFinder(mail::Pop3Client& pop3, const MailboxAtCheck& check, HeaderParser parse = nullptr);
  MailWhereabouts Find(int listedNumber);
  // The mail under `number` was deleted in this session: no other is taken for it.
  void Taken(int number) { taken_.insert(number); }

 private:
  void LookAtIds();
  // Whether the id under number `now` may be the one of listed mail `mail`.
  bool IdFits(int now, const MailboxAtCheck::Listed& mail) const;
  // The key of the header under `number`; nothing when there is no such message.
  const std::optional<HeaderKey>& KeyNow(int number);
  // Every number a mail without an id of its own may be under, its header read.
  void ReadSearchableHeaders();

  mail::Pop3Client& pop3_;
  const MailboxAtCheck& check_;
  HeaderParser parse_;
  bool idsRead_ = false;
  bool uidlNow_ = false;
  std::vector<int> numbersNow_;
  std::unordered_map<int, std::string> idNow_;                   // by number
  std::unordered_map<std::string, std::vector<int>> numbersWith_;  // by id
  std::map<int, std::optional<HeaderKey>> keysNow_;
  bool searchableRead_ = false;
  std::unordered_multimap<std::size_t, int> searchableByKey_;
  std::set<int> taken_;
};

}  // namespace client
