/*
 * A check stores, for each listed mail, its UIDL id, whether that id was its alone, and a key made
 * from its header. MailFinder reads the server's current ids, or only its count, once. It fetches
 * headers on demand into a cache. Find keeps the candidate numbers whose id fits and whose current
 * key equals the listed one. It answers Found only for a single match that no other listed mail
 * could claim.
 */
#include "mail_identity.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "mail/error.h"

namespace client {

namespace {

// Each value with its length before it, so that no two lists of values read alike.
void AppendValue(std::string& text, const std::string& value) {
  // The length prefix keeps values apart: "ab" then "c" gives 2:ab1:c, while "a" then "bc" gives
  // 1:a2:bc.
  text += std::to_string(value.size());
  text += ':';
  text += value;
}

}  // namespace

HeaderKey KeyOf(const std::string& header, const mail::Message& parsed) {
  std::string text;
  AppendValue(text, parsed.FromAddress());
  AppendValue(text, parsed.Subject());
  AppendValue(text, parsed.Date() ? std::to_string(parsed.Date()->unixTime) : std::string("-"));
  AppendValue(text, parsed.MessageId());
  // Without a Message-ID the whole raw header joins the key, so two such mails whose headers
  // differ anywhere get different keys.
  if (parsed.MessageId().empty()) AppendValue(text, header);
  HeaderKey key;
  key.size = text.size();
  key.hash = std::hash<std::string>{}(text);
  // Only the first kKept bytes are stored, but equality also compares the full text's size and
  // hash. Two long keys sharing that prefix are therefore equal only if both of those match too.
  text.resize(std::min(text.size(), HeaderKey::kKept));
  key.kept = std::move(text);
  return key;
}

MailboxAtCheck::MailboxAtCheck(std::optional<std::vector<mail::UniqueId>> uids) {
  if (!uids) return;
  for (const mail::UniqueId& u : *uids) {
    // Counting the numbers under each id lets Carriers tell an id held by one mail from a repeated
    // one.
    uids_[u.number] = u.id;
    ++carriers_[u.id];
  }
}

void MailboxAtCheck::Add(int number, const std::string& header, const mail::Message& parsed) {
  Listed mail;
  mail.number = number;
  if (const auto id = uids_.find(number); id != uids_.end()) {
    mail.uid = id->second;
    mail.ownUid = Carriers(id->second) == 1;
  }
  mail.key = KeyOf(header, parsed);
  byKey_.emplace(mail.key.hash, number);
  listed_[number] = std::move(mail);
}

const MailboxAtCheck::Listed* MailboxAtCheck::At(int number) const {
  const auto found = listed_.find(number);
  return found == listed_.end() ? nullptr : &found->second;
}

int MailboxAtCheck::Carriers(const std::string& id) const {
  const auto found = carriers_.find(id);
  return found == carriers_.end() ? 0 : found->second;
}

std::vector<const MailboxAtCheck::Listed*> MailboxAtCheck::WithKey(const HeaderKey& key) const {
  std::vector<const Listed*> mails;
  const auto [first, last] = byKey_.equal_range(key.hash);
  // Different keys can share a hash, so each hit is compared with the whole key before it is
  // returned.
  for (auto it = first; it != last; ++it)
    if (const Listed* mail = At(it->second); mail && mail->key == key) mails.push_back(mail);
  return mails;
}

std::string NotFoundText(MailWhereabouts::State state) {
  return state == MailWhereabouts::State::Uncertain
             ? "Cet E-mail ne se distingue pas d'un autre sur votre serveur POP"
             : "Cet E-mail n'est plus sur votre serveur POP";
}

MailFinder::MailFinder(mail::Pop3Client& pop3, const MailboxAtCheck& check, HeaderParser parse)
    : pop3_(pop3), check_(check), parse_(std::move(parse)) {}

void MailFinder::LookAtIds() {
  if (idsRead_) return;
  idsRead_ = true;
  // With an id list, the current numbers are the ones it names. Without one, CheckMessages' count
  // gives the numbers 1 to count.
  if (const auto uids = pop3_.UniqueIds()) {
    uidlNow_ = true;
    for (const mail::UniqueId& u : *uids) {
      numbersNow_.push_back(u.number);
      idNow_[u.number] = u.id;
      numbersWith_[u.id].push_back(u.number);
    }
    return;
  }
  const int count = pop3_.CheckMessages();
  for (int n = 1; n <= count; ++n) numbersNow_.push_back(n);
}

bool MailFinder::IdFits(int now, const MailboxAtCheck::Listed& mail) const {
  if (!uidlNow_) return true;  // nothing to go by but the header
  const auto found = idNow_.find(now);
  if (found == idNow_.end()) return false;
  const std::string& id = found->second;
  // An id of its own must match exactly. Otherwise the number fits if it carries the mail's
  // repeated id, or an id the check never gave to any mail.
  if (mail.ownUid) return id == *mail.uid;
  return (mail.uid && id == *mail.uid) || check_.Carriers(id) == 0;
}

const std::optional<HeaderKey>& MailFinder::KeyNow(int number) {
  const auto known = keysNow_.find(number);
  if (known != keysNow_.end()) return known->second;
  std::optional<HeaderKey>& key = keysNow_[number];
  std::string header;
  try {
    header = pop3_.RetrieveHeader(number);
  } catch (const mail::EMailError& e) {
    // A refused TOP leaves an empty key cached, so the number counts as holding no message and is
    // never asked again. Other errors drop the entry and propagate, so a later call asks again.
    if (e.Kind() == mail::Failure::Refused) return key;  // no message of that number
    keysNow_.erase(number);
    throw;
  }
  mail::Message parsed;
  if (parse_)
    parse_(parsed, header);
  else
    parsed.ParseHeader(header);
  key = KeyOf(header, parsed);
  return key;
}

void MailFinder::ReadSearchableHeaders() {
  if (searchableRead_) return;
  for (const int number : numbersNow_) {
    // A number whose id the check gave to one mail alone holds that mail or none listed.
    if (uidlNow_ && check_.Carriers(idNow_[number]) == 1) continue;
    if (const auto& key = KeyNow(number)) searchableByKey_.emplace(key->hash, number);
  }
  searchableRead_ = true;
}

MailWhereabouts MailFinder::Find(int listedNumber) {
  using State = MailWhereabouts::State;
  const MailboxAtCheck::Listed* mail = check_.At(listedNumber);
  if (!mail) return {State::Gone};
  LookAtIds();
  // 1. The numbers the mail may be under, by the ids.
  std::vector<int> candidates;
  if (uidlNow_ && mail->ownUid) {
    if (const auto with = numbersWith_.find(*mail->uid); with != numbersWith_.end()) candidates = with->second;
  } else {
    ReadSearchableHeaders();
    const auto [first, last] = searchableByKey_.equal_range(mail->key.hash);
    for (auto it = first; it != last; ++it)
      if (IdFits(it->second, *mail)) candidates.push_back(it->second);
  }
  // 2. Those whose header is the one listed, left in this session.
  std::vector<int> matches;
  for (const int number : candidates) {
    if (taken_.count(number)) continue;
    if (const auto& key = KeyNow(number); key && *key == mail->key) matches.push_back(number);
  }
  if (matches.empty()) return {State::Gone};
  if (matches.size() > 1) return {State::Uncertain};
  // 3. No other listed mail with that header may be the one there.
  const int number = matches.front();
  // WithKey also returns this mail itself. If another listed mail with the same key could hold the
  // one number found, the answer is Uncertain rather than a guess.
  for (const MailboxAtCheck::Listed* other : check_.WithKey(mail->key))
    if (other != mail && IdFits(number, *other)) return {State::Uncertain};
  return {State::Found, number};
}

}  // namespace client
