#include "UpdateHttp.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "http/address.h"
#include "http/client.h"
#include "http/error.h"
#include "http/failure_text.h"

namespace updater {
namespace {

// The system's error number in a text of the HTTP layer ("... (Error #111)"), 0 without one.
int ErrorNumberIn(std::string_view text) {
  const std::string_view mark = "(Error #";
  const std::size_t at = text.rfind(mark);
  if (at == std::string_view::npos) return 0;
  int number = 0;
  for (std::size_t i = at + mark.size(); i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    number = number * 10 + (text[i] - '0');
  return number;
}

std::string ConnectionErrorText(int error) {
  std::string text;
  switch (error) {
    case ECONNREFUSED: text = "Connexion refusée"; break;
    case ECONNRESET: text = "Connexion réinitialisée par le serveur"; break;
    case ECONNABORTED: text = "Connexion interrompue"; break;
    case ETIMEDOUT: text = "Délai d'attente de la connexion dépassé"; break;
    case EHOSTUNREACH: text = "Serveur injoignable"; break;
    case ENETUNREACH: text = "Réseau injoignable"; break;
    case EPIPE: text = "Connexion rompue"; break;
    default: text = "Erreur de connexion"; break;
  }
  return text + " (erreur n° " + std::to_string(error) + ")";
}

// The updater's texts of failures are French: a server's reason phrase is shown as it came,
// everything the connection itself tells is said in the updater's words, with the system's
// error number where there is one.
std::string FrenchText(const http::EHttpException& failure) {
  const std::string_view told = failure.what();
  const int error = ErrorNumberIn(told);
  switch (failure.Kind()) {
    case http::Failure::Status: return failure.what();
    case http::Failure::Resolve: return "impossible de trouver l'adresse du serveur";
    case http::Failure::Connect:
      if (error == 0) return "connexion impossible";
      return (told.starts_with("can't connect") ? "connexion impossible : " : "") + ConnectionErrorText(error);
    case http::Failure::Timeout: return ConnectionErrorText(error != 0 ? error : ETIMEDOUT);
    case http::Failure::Closed:
      if (error != 0) return ConnectionErrorText(error);
      if (told.find("without a reply") != std::string_view::npos)
        return "connexion fermée par le serveur sans réponse";
      return "connexion fermée avant la fin de la réponse";
    case http::Failure::BadReply: return "réponse invalide du serveur";
    case http::Failure::TooLarge: return "réponse trop longue";
    case http::Failure::Other: break;
  }
  return "erreur de connexion";
}

}  // namespace

std::string TUpdateHttp::Get(const std::string& url) {
  std::string body;
  Send(url, &body, nullptr);
  return body;
}

void TUpdateHttp::Get(const std::string& url, const std::function<void(std::string_view)>& sink) {
  Send(url, nullptr, &sink);
}

void TUpdateHttp::Send(const std::string& url, std::string* body,
                       const std::function<void(std::string_view)>* sink) {
  const http::Address address = http::ParseAddress(url);
  if (address.port < 0) throw http::ConnectFailure(EINVAL);

  http::Request request;
  request.version = http::Version::Http10;
  request.host = address.host;
  request.port = address.port;
  request.target = address.target;
  const std::string host =
      address.port == 80 ? address.host : address.host + ":" + std::to_string(address.port);
  request.headers = {
      {"Host", host},
      {"Accept", Accept},
      {"Content-Type", ContentType},
      {"User-Agent", UserAgent},
  };
  if (AllowCookies) request.cookies = &cookies_;
  request.connect_limit = ConnectTimeout;
  request.stall_limit = ReadTimeout;
  request.pump = Pump;

  // Progress of the body, and what it tells of a reply cut short.
  std::int64_t announced = 0;
  std::int64_t received = 0;
  request.on_begin = [&](std::int64_t total) {
    announced = total;
    if (OnWorkBegin) OnWorkBegin(this, wmRead, total);
  };
  request.on_progress = [&](std::int64_t so_far, std::int64_t) {
    if (OnWork) OnWork(this, wmRead, so_far);
  };
  request.on_end = [&] {
    if (OnWorkEnd) OnWorkEnd(this, wmRead);
  };
  // The body's length is counted where it arrives (the progress reports may skip the last
  // piece); the worker thread has ended when Get returns, so the count is read safely then.
  if (sink != nullptr) {
    request.body_sink = [&received, sink](std::string_view piece) {
      (*sink)(piece);
      received += static_cast<std::int64_t>(piece.size());
    };
  }

  http::Reply reply;
  try {
    reply = http::Get(request);
  } catch (const http::EHttpException& failure) {
    throw http::EHttpException(failure.StatusCode(), failure.Kind(), FrenchText(failure));
  }

  if (reply.status < 200 || reply.status > 299) {
    throw http::EHttpException(reply.status, http::Failure::Status,
                               std::to_string(reply.status) + " " + reply.reason);
  }
  if (sink == nullptr) received = static_cast<std::int64_t>(reply.body.size());
  if (announced > 0 && received < announced) {
    throw http::EHttpException(http::kNoReplyStatus, http::Failure::Closed,
                               "connexion fermée avant la fin de la réponse");
  }
  if (body != nullptr) *body = std::move(reply.body);
}

}  // namespace updater
