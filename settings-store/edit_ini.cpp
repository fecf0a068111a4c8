/*
 * Restores the controls of the application's forms from a settings file next to the executable
 * when the component is loaded, and writes them back when the hooked form closes. ChargeIni and
 * SauveIni each open the file once and walk every form that holds such a component, using the
 * flags of that form's last one; RestoreControls and SaveControls then handle each control by its
 * type. Each control's step runs guarded, so one failing control leaves the others handled; on
 * save, the first failure is reported through the application's exception handling. The
 * unreadAtStart_ flag set at load lets a later save refuse to overwrite a file that could not be
 * read. Lists and grids get their own section, named by the form name followed by the control
 * name.
 */
#include "edit_ini.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <set>

#include "executable_folder.h"
#include "forms/application.h"
#include "forms/buttons.h"
#include "forms/datetimepicker.h"
#include "forms/dispatcher.h"
#include "forms/edits.h"
#include "forms/lists.h"
#include "forms/spinedit.h"
#include "forms/stringgrid.h"
#include "forms/sysutils.h"

namespace settings_store {

using forms::TIniFile;

namespace {

// Runs one step of a restore or a save; whatever it throws is dropped, so a control that
// cannot be read or written stays as it was and the next one is still handled.
void Guarded(const std::function<void()>& step) {
  try {
    step();
  } catch (...) {
  }
}

// Runs one control's save; whatever it throws is kept (the first failure only) and the next
// control is still handled.
void GuardedSave(std::exception_ptr& firstFailure, const std::function<void()>& step) {
  try {
    step();
  } catch (...) {
    // Only the first failure is kept; later ones are dropped once one is stored.
    if (!firstFailure) firstFailure = std::current_exception();
  }
}

// Walks the forms of the application in creation order, each with the flags of its own
// last settings component.
void ForEachSettingsForm(const std::function<void(const forms::TForm&, const TEditIni&)>& visit) {
  // Without an Application there are no forms to walk, so load and save touch nothing.
  if (!forms::Application) return;
  for (int i = 0; i < forms::Application->ComponentCount(); ++i) {
    const auto* form = dynamic_cast<const forms::TForm*>(forms::Application->Components(i));
    // TrouveEditIni returns the last settings component of the form, so that is the one whose
    // flags reach visit.
    if (!form || !TEditIni::ContientEditIni(*form)) continue;
    visit(*form, *TEditIni::TrouveEditIni(*form));
  }
}

std::string LineKey(int n) { return "L" + std::to_string(n); }
std::string CellKey(int col, int row) { return "C" + std::to_string(col) + "L" + std::to_string(row); }

}  // namespace

// The file name is appended straight to ExecutableFolder's result; no separator is added here.
std::string SettingsFilePath() { return ExecutableFolder() + "serie.ini"; }

TEditIni::TEditIni(forms::TComponent* Owner) : forms::TComponent(Owner) {
  // Only a component owned by a form and created before the application has a main form hooks that
  // form's close; any other component leaves OnClose untouched and never saves.
  if (!forms::Application || forms::Application->MainForm()) return;
  auto* form = dynamic_cast<forms::TForm*>(Owner);
  if (!form) return;
  hookedForm_ = form;
  // The replaced handler is kept and called first in FermeProprietaire, so the form's own close
  // logic runs before the save.
  formerOnClose_ = form->OnClose;
  form->OnClose = [this](forms::TObject* Sender, forms::TCloseAction& Action) { FermeProprietaire(Sender, Action); };
}

void TEditIni::Loaded() {
  // Restoring reads the file for every settings form, not only this component's owner.
  ChargeIni();
  forms::TComponent::Loaded();
}

void TEditIni::FermeProprietaire(forms::TObject* Sender, forms::TCloseAction& Action) {
  if (formerOnClose_) formerOnClose_(Sender, Action);
  SauveIni();
}

TEditIni* TEditIni::TrouveEditIni(const forms::TForm& form) {
  // Every match overwrites the previous one, so the last settings component wins.
  TEditIni* found = nullptr;
  for (int i = 0; i < form.ComponentCount(); ++i)
    if (auto* settings = dynamic_cast<TEditIni*>(form.Components(i))) found = settings;
  return found;
}

bool TEditIni::ContientEditIni(const forms::TForm& form) { return TrouveEditIni(form) != nullptr; }

void TEditIni::ChargeIni() {
  TIniFile ini(SettingsFilePath());
  const TIniFile::Pass pass(ini);  // the file is read once for all the controls
  // Kept so that SauveIni refuses to write back values the controls never received.
  unreadAtStart_ = !ini.Readable();
  ForEachSettingsForm([&](const forms::TForm& form, const TEditIni& flags) { flags.RestoreControls(ini, form); });
}

void TEditIni::SauveIni() {
  std::exception_ptr failure;
  try {
    // Throws before the file is opened, which lands in the catch below and is reported.
    RefuseWhatWasNeverRead();
    TIniFile ini(SettingsFilePath());
    TIniFile::Pass pass(ini);  // every control changes one copy, written once at the end
    ForEachSettingsForm(
        [&](const forms::TForm& form, const TEditIni& flags) { flags.SaveControls(ini, form, failure); });
    // The commit runs even when some control failed, so the other controls' values still reach the
    // disk and the kept failure is reported afterwards.
    pass.Commit();
  } catch (...) {
    // A throw from the check, the opening or the commit replaces any failure kept from a single
    // control.
    failure = std::current_exception();
  }
  if (!failure) return;
  // Settings that did not reach the disk would be lost without a word: the failure goes to
  // the application's exception handling (the client shows it in its status bar).
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    // A standard exception is rewrapped as EIniFileError with its message appended; anything else
    // goes on unchanged.
    forms::HandleException(this, std::make_exception_ptr(forms::EIniFileError(
                                     "Les r\xC3\xA9glages n'ont pas pu \xC3\xAAtre enregistr\xC3\xA9s : " +
                                     std::string(e.what()))));
  } catch (...) {
    forms::HandleException(this, failure);
  }
}

void TEditIni::RefuseWhatWasNeverRead() const {
  if (!unreadAtStart_) return;
  // The controls never got the file's values: written back, they would replace them all.
  // Once the file is gone there is nothing left to lose.
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as present; any state other
  // than not_found, including a failed lookup, throws.
  if (std::filesystem::symlink_status(SettingsFilePath(), ec).type() == std::filesystem::file_type::not_found) return;
  throw forms::EIniFileError("Impossible de lire le fichier " + SettingsFilePath() +
                             " au d\xC3\xA9marrage : il ne sera pas r\xC3\xA9\xC3\xA9" "crit");
}

void TEditIni::RestoreControls(TIniFile& ini, const forms::TForm& form) const {
  // The section is the form name and the key the control name.
  const std::string& S = form.Name();
  for (int i = 0; i < form.ComponentCount(); ++i) {
    forms::TComponent* c = form.Components(i);
    const std::string& N = c->Name();

    Guarded([&] {
      if (auto* edit = dynamic_cast<forms::TEdit*>(c); edit && sauveEdit_) {
        // Probing with kAbsentKey tells a missing key from an empty value: a missing key leaves
        // the text, a stored empty value clears it.
        if (ini.ReadString(S, N, kAbsentKey) != kAbsentKey) edit->SetText(ini.ReadString(S, N, ""));
      }
    });
    Guarded([&] {
      if (auto* picker = dynamic_cast<forms::TDateTimePicker*>(c); picker && sauveDateTimePicker_) {
        if (ini.ReadString(S, N, kAbsentKey) != kAbsentKey)
          picker->SetDateTime(forms::StrToDateTime(ini.ReadString(S, N, "")));
      }
    });
    Guarded([&] {
      // A missing key checks the box, since the default is true; radio buttons below behave the
      // same.
      if (auto* box = dynamic_cast<forms::TCheckBox*>(c); box && sauveCheckBox_) box->SetChecked(ini.ReadBool(S, N, true));
    });
    Guarded([&] {
      if (auto* radio = dynamic_cast<forms::TRadioButton*>(c); radio && sauveRadioButton_)
        radio->SetChecked(ini.ReadBool(S, N, true));
    });
    Guarded([&] {
      // A missing key sets the value to 0.
      if (auto* spin = dynamic_cast<forms::TSpinEdit*>(c); spin && sauveSpinEdit_) spin->SetValue(ini.ReadInteger(S, N, 0));
    });
    Guarded([&] {
      if (auto* memo = dynamic_cast<forms::TMemo*>(c); memo && sauveMemo_) {
        int unused = 0;
        // The stored item index is read but not used for memos and rich edits.
        ChargeListe(ini, S + N, memo->Lines(), unused);
      }
    });
    Guarded([&] {
      if (auto* rich = dynamic_cast<forms::TRichEdit*>(c); rich && sauveRichEdit_) {
        int unused = 0;
        ChargeListe(ini, S + N, rich->Lines(), unused);
      }
    });
    Guarded([&] {
      if (auto* grid = dynamic_cast<forms::TStringGrid*>(c); grid && sauveStringGrid_) ChargeGrille(ini, S + N, *grid);
    });
    Guarded([&] {
      if (auto* combo = dynamic_cast<forms::TComboBox*>(c); combo && sauveComboBox_) {
        int index = 0;
        ChargeListe(ini, S + N, combo->Items(), index);
        // The index is applied only when it is not past the last item; with 3 items, 3 is skipped,
        // while a negative value passes this check.
        if (index <= combo->Items().Count() - 1) combo->SetItemIndex(index);
      }
    });
    Guarded([&] {
      if (auto* list = dynamic_cast<forms::TListBox*>(c); list && sauveListBox_) {
        int index = 0;
        ChargeListe(ini, S + N, list->Items(), index);
        if (index <= list->Items().Count() - 1) list->SetItemIndex(index);
      }
    });
  }
}

void TEditIni::SaveControls(TIniFile& ini, const forms::TForm& form, std::exception_ptr& firstFailure) const {
  const std::string& S = form.Name();
  for (int i = 0; i < form.ComponentCount(); ++i) {
    forms::TComponent* c = form.Components(i);
    const std::string& N = c->Name();
    // Only controls whose name contains an underscore are saved; RestoreControls has no such
    // filter.
    if (N.find('_') == std::string::npos) continue;

    // The chain stops at the first type that matches with its flag set, so each control writes at
    // most one entry.
    GuardedSave(firstFailure, [&] {
      if (auto* edit = dynamic_cast<forms::TEdit*>(c); edit && sauveEdit_)
        ini.WriteString(S, N, edit->Text());
      else if (auto* picker = dynamic_cast<forms::TDateTimePicker*>(c); picker && sauveDateTimePicker_)
        ini.WriteString(S, N, forms::DateTimeToStr(picker->DateTime()));
      else if (auto* box = dynamic_cast<forms::TCheckBox*>(c); box && sauveCheckBox_)
        ini.WriteBool(S, N, box->Checked());
      else if (auto* radio = dynamic_cast<forms::TRadioButton*>(c); radio && sauveRadioButton_)
        ini.WriteBool(S, N, radio->Checked());
      else if (auto* spin = dynamic_cast<forms::TSpinEdit*>(c); spin && sauveSpinEdit_)
        ini.WriteInteger(S, N, spin->Value());
      else if (auto* memo = dynamic_cast<forms::TMemo*>(c); memo && sauveMemo_)
        SauveListe(ini, S + N, memo->Lines(), 0);
      else if (auto* rich = dynamic_cast<forms::TRichEdit*>(c); rich && sauveRichEdit_)
        SauveListe(ini, S + N, rich->Lines(), 0);
      else if (auto* combo = dynamic_cast<forms::TComboBox*>(c); combo && sauveComboBox_)
        SauveListe(ini, S + N, combo->Items(), combo->ItemIndex());
      else if (auto* list = dynamic_cast<forms::TListBox*>(c); list && sauveListBox_)
        SauveListe(ini, S + N, list->Items(), list->ItemIndex());
      else if (auto* grid = dynamic_cast<forms::TStringGrid*>(c); grid && sauveStringGrid_)
        SauveGrille(ini, S + N, *grid);
    });
  }
}

void TEditIni::SauveListe(TIniFile& ini, const std::string& section, const forms::TStrings& list, int index) {
  // Erasing first keeps lines of a former, longer list from surviving and being loaded back.
  ini.EraseSection(section);
  for (int n = 0; n < list.Count(); ++n) ini.WriteString(section, LineKey(n), list[n]);
  ini.WriteInteger(section, "ItemIndex", index);
}

void TEditIni::ChargeListe(TIniFile& ini, const std::string& section, forms::TStrings& list, int& index) {
  list.Clear();
  // Loading stops at the first missing line key, so a gap in the numbering cuts the list there.
  for (int n = 0; ini.ValueExists(section, LineKey(n)); ++n) list.Add(ini.ReadString(section, LineKey(n), ""));
  index = ini.ReadInteger(section, "ItemIndex", 0);
}

void TEditIni::SauveGrille(TIniFile& ini, const std::string& section, const forms::TStringGrid& grid) {
  ini.EraseSection(section);
  // Sizes and the current cell are stored first; the same keys are read back in ChargeGrille
  // before any cell.
  ini.WriteInteger(section, "COLCOUNT", grid.ColCount());
  ini.WriteInteger(section, "ROWCOUNT", grid.RowCount());
  ini.WriteInteger(section, "COL", grid.Col());
  ini.WriteInteger(section, "ROW", grid.Row());
  ini.WriteInteger(section, "TAG", static_cast<int>(grid.Tag()));
  for (int row = 0; row < grid.RowCount(); ++row)
    for (int col = 0; col < grid.ColCount(); ++col) {
      const std::string text = grid.Cells(col, row);
      // Cells that are blank after Trim get no key; ChargeGrille makes such cells empty anyway.
      if (!forms::Trim(text).empty()) ini.WriteString(section, CellKey(col, row), text);
    }
}

void TEditIni::ChargeGrille(TIniFile& ini, const std::string& section, forms::TStringGrid& grid) {
  // Without COLCOUNT the grid was never saved, and it is left as it is.
  if (!ini.ValueExists(section, "COLCOUNT")) return;
  // Sizes are set before the cell loop so that it covers the restored dimensions, using the
  // current ones when a key is missing.
  grid.SetColCount(ini.ReadInteger(section, "COLCOUNT", grid.ColCount()));
  grid.SetRowCount(ini.ReadInteger(section, "ROWCOUNT", grid.RowCount()));
  grid.SetCol(ini.ReadInteger(section, "COL", grid.Col()));
  grid.SetRow(ini.ReadInteger(section, "ROW", grid.Row()));
  grid.SetTag(ini.ReadInteger(section, "TAG", static_cast<int>(grid.Tag())));

  // The section's keys are read once: a cell without a key becomes empty without another
  // look at the file, which keeps a large grid quick to restore.
  forms::TStringList keys;
  ini.ReadSection(section, keys);
  std::set<std::string> present;
  // Keys are compared upper-cased, so a key whose case differs in the file still matches its cell.
  for (int k = 0; k < keys.Count(); ++k) present.insert(forms::AnsiUpperCase(keys[k]));
  for (int row = 0; row < grid.RowCount(); ++row)
    for (int col = 0; col < grid.ColCount(); ++col) {
      const std::string key = CellKey(col, row);
      grid.SetCells(col, row, present.count(forms::AnsiUpperCase(key)) ? ini.ReadString(section, key, "") : std::string());
    }
}

}  // namespace settings_store
