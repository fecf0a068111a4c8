// How long the main window takes to list a long reply, from the click to the last row: the
// pending list from a poll, the day agenda from a day fetch, and the mail list from a check of
// the mailbox, each against a real server on 127.0.0.1 and with the window on screen. A list
// laid out again at each added row takes minutes for 100,000 rows; filled in one batch it takes
// a time in step with the rows.
//
// Each figure also tells how many times the list laid its rows out ("layouts").
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "executable_folder.h"
#include "forms/application.h"
#include "forms/scripted_dialogs.h"
#include "forms/sysutils.h"
#include "http/stand-in/server.h"
#include "main_window.h"
#include "os_fakes.h"
#include "paced_mailbox.h"
#include "program_block.h"

namespace {

using http::stand_in::ScriptedReply;

// The client's windows offscreen, in a folder of their own, the os services faked as in the
// client's tests; the main window shown on page `page`.
class Window {
 public:
  explicit Window(int page) {
    char pattern[] = "/tmp/list-fill-bench-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    dir_ = pattern;
    folder_ = std::make_unique<settings_store::ScopedExecutableFolder>(dir_.string());
    app_ = std::make_unique<forms::TApplication>();
    client::CreateClientForms(*app_);
    f = Form1;
    f->nom_ov->SetText("dupont");
    f->pass_ov->SetText("s3cret");
    f->site_ov->SetText(server.HostAndPort());
    for (forms::TCheckBox* box : {f->message_ov, f->rdv_ov, f->vi_ov}) box->SetChecked(true);
    f->e_mail->SetChecked(false);
    f->Show();
    f->PageControl1->SetActivePageIndex(page);
    app_->ProcessMessages();
  }
  ~Window() {
    app_.reset();
    folder_.reset();
    std::filesystem::remove_all(dir_);
  }
  void Serve() { app_->ProcessMessages(); }

  http::stand_in::Server server;
  client::TForm1* f = nullptr;

 private:
  client_test::FakeOsServices os_;
  forms::ScriptedDialogs dialogs_;
  std::filesystem::path dir_;
  std::unique_ptr<settings_store::ScopedExecutableFolder> folder_;
  std::unique_ptr<forms::TApplication> app_;
};

ScriptedReply Body(std::string body) {
  ScriptedReply r;
  r.body = std::move(body);
  return r;
}

void Report(benchmark::State& state, forms::TListView& list, int layoutsBefore, std::int64_t rows) {
  if (list.Items().Count() != rows) state.SkipWithError("not every row was listed");
  state.counters["layouts"] = benchmark::Counter(list.RowLayouts() - layoutsBefore, benchmark::Counter::kAvgIterations);
  state.counters["rows"] = static_cast<double>(rows);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * rows);
}

// The list view alone: `rows` rows of nine texts added as the pending list adds them (each
// scrolled into view), in one batch, or (range 1 = 0) one by one.
void BM_ListViewRows(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const bool batch = state.range(1) != 0;
  Window w(client::kPagePending);
  forms::TListView& list = *w.f->ListView1;
  const int before = list.RowLayouts();
  for (auto _ : state) {
    list.Items().Clear();
    std::optional<forms::TListItemsUpdate> update;
    if (batch) update.emplace(list.Items());
    for (int i = 0; i < rows; ++i) {
      forms::TListItem* row = list.Items().Add();
      row->SetImageIndex(2);
      for (const char* text : {"10/12/2026", "09:00", "Martin", "Paul", "Rappeler", "0102030405", "id", "p@x.fr", "1 rue"})
        row->SubItems().Add(text);
      list.Scroll(0, 100);
    }
    update.reset();
    w.Serve();
  }
  Report(state, list, before, rows);
}
BENCHMARK(BM_ListViewRows)
    ->Args({10000, 1})->Args({20000, 1})->Args({100000, 1})
    ->Args({10000, 0})->Args({20000, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// Ctrl+A on a long list, then a click beside the rows: each selection change runs the list's
// OnSelectItem once per row changed, and should cost in step with those rows. Range 1 tells
// the list (0: the pending list, 1: the mail list), range 2 what is timed (0: selecting every
// row, 1: clearing the selection of every row).
void BM_ListSelection(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const bool mail = state.range(1) != 0;
  const bool clearing = state.range(2) != 0;
  Window w(mail ? client::kPageMail : client::kPagePending);
  forms::TListView& list = mail ? *w.f->ListView2 : *w.f->ListView1;
  {
    forms::TListItemsUpdate update(list.Items());
    for (int i = 0; i < rows; ++i) {
      forms::TListItem* row = list.Items().Add();
      for (const std::string& text : {std::string("10/12/2026"), std::string("09:00"), std::string("Martin"),
                                      std::to_string(i + 1), std::string("Rappeler"), std::string("p@x.fr")})
        row->SubItems().Add(text);
    }
  }
  w.Serve();
  list.UserSelectAll();
  if (list.SelCount() != rows) state.SkipWithError("Ctrl+A did not select every row");
  list.UserClickEmpty();
  for (auto _ : state) {
    if (clearing) state.PauseTiming();
    list.UserSelectAll();
    if (clearing) state.ResumeTiming(); else state.PauseTiming();
    list.UserClickEmpty();
    if (!clearing) state.ResumeTiming();
  }
  if (list.SelCount() != 0) state.SkipWithError("the selection was not cleared");
  state.counters["rows"] = static_cast<double>(rows);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * rows);
}
BENCHMARK(BM_ListSelection)
    ->ArgsProduct({{5000, 20000, 100000}, {0, 1}, {0, 1}})
    ->ArgNames({"rows", "mail", "clear"})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// A poll whose reply counts "1-1-1" and lists `rows` entries.
void BM_PendingListFill(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  Window w(client::kPagePending);
  std::string body = "1-1-1\r\n";
  for (int i = 0; i < rows; ++i)
    body += "message|10/12/2026|09:00|Martin|Paul|Rappeler|0102030405|id" + std::to_string(i) + "|p@x.fr|1 rue Haute\r\n";
  const int before = w.f->ListView1->RowLayouts();
  for (auto _ : state) {
    w.server.Queue(Body(body));
    w.f->Button2Click(nullptr);
    w.Serve();
  }
  Report(state, *w.f->ListView1, before, rows);
}
BENCHMARK(BM_PendingListFill)->Arg(10000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A day fetch whose reply lists `rows` slots and entries.
void BM_AgendaFill(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  Window w(client::kPageAgenda);
  std::string body;
  for (int i = 0; i < rows; ++i)
    body += "rv|09:00|Martin|Paul|Rappeler|0102030405|id" + std::to_string(i) + "|p@x.fr|1 rue Haute|1|\r\n";
  const int before = w.f->ListView3->RowLayouts();
  for (auto _ : state) {
    w.server.Queue(Body(body));
    w.f->DateTimePicker1Change(nullptr);
    w.Serve();
  }
  Report(state, *w.f->ListView3, before, rows);
}
BENCHMARK(BM_AgendaFill)->Arg(10000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A check of a mailbox of `rows` mails: each header fetched, taken apart and listed.
void BM_MailListFill(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  Window w(client::kPageMail);
  mail::test_servers::ScriptedPop3 mailbox(
      mail::test_servers::PacedMailbox(mail::test_servers::NumberedMails(rows), {}));
  w.f->pop_3->SetText("127.0.0.1");
  w.f->pop_port->SetText(std::to_string(mailbox.Port()));
  w.f->pop_user->SetText("marie");
  w.f->pop_passe->SetText("s3cret");
  const int before = w.f->ListView2->RowLayouts();
  for (auto _ : state) {
    w.f->Button5Click(nullptr);
    w.Serve();
  }
  Report(state, *w.f->ListView2, before, rows);
}
BENCHMARK(BM_MailListFill)->Arg(10000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
