// The toolbar editor driven headless: its lists, dragging buttons onto the
// preview, schemes saved, switched, removed and loaded back through the
// owner, and Apply.
#include <sstream>

#include "tbtest.h"
#include "vlmui.h"
#include "win/controls.h"
#include "win/module.h"

namespace {

using namespace tbtest;
namespace t = nbwin::testing;

// The Save As box owns kSaveName and kSavePrompt; the other ids are controls of the editor dialog
// itself. They have to match the dialogs' own ids, since the scripts find controls by them.
enum : int {
  kPreview = 25611,
  kList = 25612,
  kSchemes = 25617,
  kSaveAs = 25621,
  kRemove = 25622,
  kGroups = 25614,
  kTips = 25615,
  kApply = 25624,
  kHelp = 25619,
  kSaveName = 16651,
  kSavePrompt = 16652,
};

// Returns the module's journal, one string per line, or nothing when the module or its entry point
// is not found. A handle below 32 is an error code, not a module. The stream copies the text, so
// the lines stay valid after FreeLibrary.
std::vector<std::string> vlmui_journal() {
  std::vector<std::string> lines;
  HINSTANCE h = LoadLibrary("VLMUI.DLL");
  if (h < 32) return lines;
  auto get = reinterpret_cast<VLMUI_JOURNAL_PROC>(
      reinterpret_cast<void (*)()>(GetProcAddress(h, "VLMUI_JOURNAL")));
  std::istringstream in(get ? get() : "");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  FreeLibrary(h);
  return lines;
}

// SetUp builds a catalogue, two stored schemes and a toolbar showing "Mine". A test passes edit()
// a script that works the open dialog, plus one script for each further box that will open, in
// order. Afterwards it checks the result, the notes the owner got, the stored schemes and the real
// toolbar.
class Editor : public Toolbar {
 protected:
  void SetUp() override {
    Toolbar::SetUp();
    // The second argument equals the button's position here, so the numbers from list_labels can
    // be read as catalogue indexes. "SESSION" is spelled in capitals to check that groups are
    // matched regardless of case.
    catalogue = {button(139, 0, "Setup", TBS_ENABLED, 0, "Session", "Configure the session"),
                 button(140, 1, "Print", TBS_ENABLED, 0, "Session", "Print the screen"),
                 button(141, 2, "Copy", TBS_ENABLED, 0, "Edit", "Copy"),
                 button(142, 3, "Paste", TBS_ENABLED, 0, "SESSION", "Paste")};
    files()["Default"] = {catalogue[0], catalogue[1]};
    files()["Mine"] = {catalogue[2]};
    tb = make(files()["Mine"], TBF_EDITABLE | TBF_TOOLTIPS);
    // Making the toolbar may already have left notes; clearing them means told() reports only what
    // the editor caused.
    notes().clear();
    std::strcpy(group, "Session");
    std::strcpy(scheme, "Mine");
  }

  // Hands the toolbar the catalogue and the schemes, as the owner does
  // before each edit, and runs the editor with `script`.
  int edit(t::ModalScript script, std::vector<t::ModalScript> nested = {}) {
    // The catalogue goes over as one block of TBI_SIZE records laid end to end, four of them here.
    // The block is movable, so it is locked while being filled and unlocked before the toolbar
    // gets the handle.
    HGLOBAL cat = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(TBI_SIZE * catalogue.size()));
    auto* p = static_cast<uint8_t*>(GlobalLock(cat));
    for (size_t i = 0; i < catalogue.size(); ++i)
      std::memcpy(p + i * TBI_SIZE, catalogue[i].data(), TBI_SIZE);
    GlobalUnlock(cat);
    TB_SETEDITORITEMS(tb, cat, static_cast<int>(catalogue.size()));
    // The last argument marks a scheme as protected, and only "Default" gets it. It is added
    // first, and the loop skips it so that it is not listed twice.
    TB_ADDSCHEME(tb, "Default", 1);
    for (const auto& [name, items] : files())
      if (name != "Default") TB_ADDSCHEME(tb, name.c_str(), 0);
    // The scripts must be queued before TB_EDIT, which returns only when the dialog has ended. The
    // first serves the editor itself, the nested ones the boxes opened from it.
    t::on_next_modal(std::move(script));
    for (auto& s : nested) t::on_next_modal(std::move(s));
    return TB_EDIT(tb, group, scheme);
  }

  static HWND preview(HWND dlg) { return GetDlgItem(dlg, kPreview); }

  // Drags catalogue list entry `entry` onto the preview at x.
  static void drag_in(HWND dlg, int entry, int x) {
    HWND list = GetDlgItem(dlg, kList);
    RECT r{};
    // The list gives the entry's rectangle in its own client coordinates, and the press lands in
    // the middle of it. The entry has to be in view for that point to hit it.
    SendMessage(list, LB_GETITEMRECT, static_cast<WPARAM>(entry), reinterpret_cast<LPARAM>(&r));
    const int lx = (r.left + r.right) / 2, ly = (r.top + r.bottom) / 2;
    t::mouse_move(list, lx, ly);
    t::mouse_down(list, lx, ly);
    t::dlg_pump(dlg);
    // The drag passes through a halfway point before the target, so x = 200 gives moves to 100 and
    // then 200. Both are in the preview's coordinates, not the list's.
    t::mouse_move(preview(dlg), x / 2, 12);
    t::mouse_move(preview(dlg), x, 12);
    t::mouse_up(preview(dlg), x, 12);
    t::dlg_pump(dlg);
  }

  // Moves a button inside the preview from from_x to to_x. The default to_y stays in the button
  // row; a value well below it, such as 90, drops the button outside and so removes it.
  static void drag_within(HWND dlg, int from_x, int to_x, int to_y = 12) {
    HWND p = preview(dlg);
    t::mouse_move(p, from_x, 12);
    t::mouse_down(p, from_x, 12);
    t::mouse_move(p, to_x, to_y);
    t::mouse_up(p, to_x, to_y);
    t::dlg_pump(dlg);
  }

  // Selecting by message does not notify the parent, so CBN_SELCHANGE is sent by hand; without it
  // the editor would not react. CB_SELECTSTRING matches the beginning of an entry in any case, so
  // the name must not also begin an earlier one.
  static void choose_scheme(HWND dlg, const char* name) {
    HWND box = GetDlgItem(dlg, kSchemes);
    SendMessage(box, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name));
    SendMessage(dlg, WM_COMMAND, kSchemes, MAKELPARAM(box, CBN_SELCHANGE));
    t::dlg_pump(dlg);
  }

  static std::vector<std::string> list_labels(HWND dlg) {
    std::vector<std::string> out;
    HWND list = GetDlgItem(dlg, kList);
    const int n = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      // The low word of the item data is 0 for the spacer. For a button the high word holds the
      // number that is returned as text.
      const DWORD data = static_cast<DWORD>(SendMessage(list, LB_GETITEMDATA, static_cast<WPARAM>(i), 0));
      out.push_back(LOWORD(data) == 0 ? "[space]" : std::to_string(HIWORD(data)));
    }
    return out;
  }

  static std::vector<std::string> combo_entries(HWND dlg, int id) {
    std::vector<std::string> out;
    const int n = static_cast<int>(SendDlgItemMessage(dlg, id, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      // CB_GETLBTEXT takes no buffer size, so the buffer must be larger than any entry; 64 bytes
      // leave ample room for a scheme name of 32 characters.
      char buf[64] = {};
      SendDlgItemMessage(dlg, id, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
      out.push_back(buf);
    }
    return out;
  }

  // A Save As answer: the prompt seen, then `name` typed and OK (or Cancel
  // when name is null).
  t::ModalScript save_as(const char* name, std::string* prompt = nullptr) {
    // The lambda keeps the bare pointers, so the name and the prompt string have to live until the
    // box has been answered.
    return [name, prompt](HWND h) {
      if (prompt) *prompt = t::dlg_text(h, kSavePrompt);
      if (!name) {
        t::dlg_click(h, IDCANCEL);
        return;
      }
      HWND box = GetDlgItem(h, kSaveName);
      SetWindowText(box, name);
      // The edit notification is sent by hand, so the dialog learns of the typed name before OK is
      // pressed.
      SendMessage(h, WM_COMMAND, kSaveName, MAKELPARAM(box, CBN_EDITCHANGE));
      t::dlg_click(h, IDOK);
    };
  }

  // Answers a box with the button `id`. The caption is read first, because the click may close the
  // window.
  static t::ModalScript press(int id, std::string* caption = nullptr) {
    return [id, caption](HWND h) {
      if (caption) {
        char buf[64] = {};
        GetWindowText(h, buf, sizeof buf);
        *caption = buf;
      }
      t::dlg_click(h, id);
    };
  }

  // The codes come back in the order they were sent. Notes to windows other than the owner are
  // left out, so a test can compare the whole list.
  std::vector<WPARAM> told() {
    std::vector<WPARAM> out;
    for (const Note& n : notes())
      if (n.to == owner) out.push_back(n.first);
    return out;
  }

  std::vector<tb::Item> catalogue;
  // This member has the same name as the namespace tb. Before `::` the language looks only for
  // namespaces and types, so tb::Item still works inside the fixture.
  HWND tb = 0;
  char group[20] = {};
  // Room for 32 characters and the terminator. Like group, it is passed to TB_EDIT both to choose
  // what is shown first and to receive what was chosen.
  char scheme[33] = {};
};

TEST_F(Editor, OpensWithTheToolbarsButtonsAndTheChosenGroupAndScheme) {
  std::vector<int> preview_commands;
  std::vector<std::string> groups, schemes, entries;
  std::string help, selected_scheme;
  bool remove_enabled = false, tips = false;
  // The script mostly copies what it sees into locals, since the dialog and its controls are gone
  // once edit() returns.
  int result = edit([&](HWND dlg) {
    preview_commands = commands_of(preview(dlg));
    groups = combo_entries(dlg, kGroups);
    schemes = combo_entries(dlg, kSchemes);
    entries = list_labels(dlg);
    help = t::dlg_text(dlg, kHelp);
    selected_scheme = t::dlg_text(dlg, kSchemes);
    remove_enabled = t::dlg_enabled(dlg, kRemove);
    tips = t::dlg_checked(dlg, kTips) != 0;
    char caption[64] = {};
    GetWindowText(dlg, caption, sizeof caption);
    EXPECT_STREQ(caption, "Quiln! Toolbar Editor");
    // The preview shares the tooltip flag with the real toolbar but has TBF_ARRANGING where that
    // one has TBF_EDITABLE.
    EXPECT_EQ(TB_GETFLAGS(preview(dlg)), TBF_ARRANGING | TBF_TOOLTIPS);
    t::dlg_click(dlg, IDCANCEL);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(preview_commands, std::vector<int>{141});
  // Groups differing in case show once, as first met.
  EXPECT_EQ(groups, (std::vector<std::string>{"Session", "Edit"}));
  EXPECT_EQ(schemes, (std::vector<std::string>{"Default", "Mine"}));
  // The spacer first, then every button of "Session" in any case, by label.
  EXPECT_EQ(entries, (std::vector<std::string>{"[space]", "3", "1", "0"}));
  EXPECT_EQ(help.rfind("Drag a button from the listbox", 0), 0u);
  EXPECT_EQ(selected_scheme, "Mine");
  EXPECT_TRUE(remove_enabled);
  EXPECT_TRUE(tips);
  EXPECT_TRUE(told().empty());
  EXPECT_EQ(commands_of(tb), std::vector<int>{141});
  const std::vector<std::string> j = vlmui_journal();
  // rfind with position 0 tests only the start of the line. The space in each prefix keeps "45 "
  // from matching a longer number such as 450.
  auto has = [&](const std::string& prefix) {
    return std::any_of(j.begin(), j.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  };
  EXPECT_TRUE(has("45 "));
  EXPECT_TRUE(has("47 "));
  EXPECT_TRUE(has("46 "));
}

// An untouched scheme is neither saved nor loaded again, yet OK still answers 1 and not the 0 of
// Cancel.
TEST_F(Editor, OkWithoutChangesSendsNothingAndKeepsTheButtons) {
  EXPECT_EQ(edit([](HWND dlg) { t::dlg_click(dlg, IDOK); }), 1);
  EXPECT_TRUE(told().empty());
  EXPECT_EQ(commands_of(tb), std::vector<int>{141});
  EXPECT_STREQ(scheme, "Mine");
}

TEST_F(Editor, SwitchingSchemesAndOkAppliesTheSwitchedButtons) {
  std::vector<int> shown;
  bool remove_enabled = true;
  EXPECT_EQ(edit([&](HWND dlg) {
              choose_scheme(dlg, "Default");
              shown = commands_of(preview(dlg));
              remove_enabled = t::dlg_enabled(dlg, kRemove);
              t::dlg_click(dlg, IDOK);
            }),
            1);
  EXPECT_EQ(shown, (std::vector<int>{139, 140}));
  EXPECT_FALSE(remove_enabled);  // Default is protected
  // The buttons of the new scheme come from the owner, which is asked once when the scheme is
  // chosen. OK then applies the preview without a further note.
  EXPECT_EQ(told(), std::vector<WPARAM>{TBN_LOADSCHEME});
  EXPECT_EQ(notes()[0].text, "Default");
  EXPECT_EQ(commands_of(tb), (std::vector<int>{139, 140}));
  EXPECT_STREQ(scheme, "Default");
}

TEST_F(Editor, AddReorderRemoveSaveAndLoadBackByteIdentical) {
  std::vector<int> after_add, after_move, after_remove;
  std::vector<tb::Item> saved_preview;
  EXPECT_EQ(edit(
                [&](HWND dlg) {
                  drag_in(dlg, 1, 200);  // "Paste" past the last
                  // Entry 0 of the list is the spacer. Dropped on the first button's middle it
                  // goes in front of that button, while the drop at 200 above lies past the last
                  // one and appends.
                  drag_in(dlg, 0, mid(0));  // a spacer in front
                  after_add = commands_of(preview(dlg));
                  // [spacer 8-18, 141 18-41, 142 41-64]: the last one to the front.
                  drag_within(dlg, 53, 10);
                  after_move = commands_of(preview(dlg));
                  // After the move, 142 lies at 8-31, the spacer at 31-41 and 141 at 41-64, so 36
                  // is the middle of the spacer. Releasing at y = 90 is outside the row and takes
                  // it out.
                  drag_within(dlg, 36, 36, 90);  // the spacer far out
                  after_remove = commands_of(preview(dlg));
                  saved_preview = buttons_of(preview(dlg));
                  t::dlg_click(dlg, kSaveAs);
                  t::dlg_click(dlg, IDOK);
                },
                {save_as("  New One  ")}),
            1);
  EXPECT_EQ(after_add, (std::vector<int>{0, 141, 142}));
  EXPECT_EQ(after_move, (std::vector<int>{142, 0, 141}));
  EXPECT_EQ(after_remove, (std::vector<int>{142, 141}));
  ASSERT_EQ(told(), std::vector<WPARAM>{TBN_SAVESCHEME});
  // The name was typed with two blanks on either side; the owner gets it trimmed.
  EXPECT_EQ(notes()[0].text, "New One");
  ASSERT_TRUE(files().count("New One"));
  EXPECT_EQ(files()["New One"], saved_preview);
  EXPECT_STREQ(scheme, "New One");
  // Saved as a new scheme, so OK only applies the preview.
  EXPECT_EQ(commands_of(tb), (std::vector<int>{142, 141}));

  // Loaded back in a second session of the editor: the same bytes.
  TB_SETSCHEME(tb, tb::make_scheme_block("Mine", files()["Mine"]));
  notes().clear();
  std::vector<tb::Item> loaded;
  EXPECT_EQ(edit([&](HWND dlg) {
              choose_scheme(dlg, "New One");
              loaded = buttons_of(preview(dlg));
              t::dlg_click(dlg, IDCANCEL);
            }),
            0);
  EXPECT_EQ(loaded, saved_preview);
  EXPECT_EQ(commands_of(tb), std::vector<int>{141});
}

TEST_F(Editor, ChangingAProtectedSchemeAsksForANewNameOnOk) {
  std::strcpy(scheme, "Default");
  // The toolbar has to show the protected scheme as well as name it, so that the added button
  // counts as a change to "Default".
  TB_SETSCHEME(tb, tb::make_scheme_block("Default", files()["Default"]));
  notes().clear();
  std::string prompt;
  EXPECT_EQ(edit(
                [&](HWND dlg) {
                  drag_in(dlg, 1, 200);
                  t::dlg_click(dlg, IDOK);
                },
                {save_as(nullptr, &prompt)}),
            1);
  EXPECT_EQ(prompt, "This scheme is protected.\nPlease enter a new name:");
  EXPECT_TRUE(told().empty());
  // Cancelling the name drops the added button: nothing is saved and the toolbar keeps its two
  // buttons, although the editor still ends with 1.
  EXPECT_EQ(commands_of(tb), (std::vector<int>{139, 140}));
}

// One click on Save As leads through six boxes. "default" is refused because it matches the
// protected name in any case, and the name is asked for again. "MINE" matches an existing scheme
// and is answered No, so it is asked once more; "mine" with Yes is then saved.
TEST_F(Editor, SaveAsRefusesProtectedNamesAndAsksBeforeOverwriting) {
  std::string refused, asked, prompt;
  EXPECT_EQ(edit(
                [&](HWND dlg) {
                  drag_in(dlg, 1, 200);
                  t::dlg_click(dlg, kSaveAs);
                  t::dlg_click(dlg, IDCANCEL);
                },
                {save_as("default", &prompt), press(IDOK, &refused), save_as("MINE"),
                 press(IDNO, &asked), save_as("mine"), press(IDYES)}),
            0);
  // The first line of the prompt is empty here; it carries text when a protected scheme has been
  // changed.
  EXPECT_EQ(prompt, "\nScheme Name:");
  EXPECT_EQ(refused, "Toolbar Editor");
  EXPECT_EQ(asked, "Toolbar Editor");
  ASSERT_EQ(told(), std::vector<WPARAM>{TBN_SAVESCHEME});
  EXPECT_EQ(notes()[0].text, "mine");
  // No script is left over, which shows that all six boxes really opened.
  EXPECT_EQ(t::pending_modal_scripts(), 0u);
  // Cancel keeps the real toolbar as it was.
  EXPECT_EQ(commands_of(tb), std::vector<int>{141});
}

TEST_F(Editor, SaveAsKeepsAllThirtyTwoCharactersAndRefusesBlanks) {
  const std::string name32(32, 'N');
  bool stayed = false;
  EXPECT_EQ(edit(
                [&](HWND dlg) {
                  // Each click takes one nested script: the first box is given blanks and
                  // cancelled, the second gets the long name.
                  t::dlg_click(dlg, kSaveAs);
                  t::dlg_click(dlg, kSaveAs);
                  t::dlg_click(dlg, IDCANCEL);
                },
                {[&](HWND h) {
                   HWND box = GetDlgItem(h, kSaveName);
                   SetWindowText(box, "    ");
                   SendMessage(h, WM_COMMAND, kSaveName, MAKELPARAM(box, CBN_EDITCHANGE));
                   t::dlg_click(h, IDOK);
                   // If OK had accepted the blanks, the box would no longer be the active one. It
                   // is cancelled next, so the second Save As can open.
                   stayed = t::active_modal() == h;
                   t::dlg_click(h, IDCANCEL);
                 },
                 save_as(name32.c_str())}),
            0);
  EXPECT_TRUE(stayed);
  ASSERT_EQ(told(), std::vector<WPARAM>{TBN_SAVESCHEME});
  EXPECT_EQ(notes()[0].text, name32);
  // The full 32 characters fill the 33-byte buffer up to its terminator. The name is handed back
  // although the editor itself was cancelled.
  EXPECT_EQ(std::string(scheme), name32);
}

TEST_F(Editor, RemoveTellsTheOwnerAndSwitchesToTheNeighbour) {
  std::vector<std::string> left;
  std::vector<int> shown;
  bool remove_enabled = true;
  EXPECT_EQ(edit(
                [&](HWND dlg) {
                  t::dlg_click(dlg, kRemove);
                  left = combo_entries(dlg, kSchemes);
                  shown = commands_of(preview(dlg));
                  remove_enabled = t::dlg_enabled(dlg, kRemove);
                  t::dlg_click(dlg, IDCANCEL);
                },
                {press(IDYES)}),
            0);
  // The owner hears of the deletion first and is then asked for the neighbour that takes its
  // place. Both happen at once, so the Cancel that follows doesn't take them back.
  EXPECT_EQ(told(), (std::vector<WPARAM>{TBN_DELETESCHEME, TBN_LOADSCHEME}));
  EXPECT_EQ(notes()[0].text, "Mine");
  EXPECT_EQ(notes()[1].text, "Default");
  EXPECT_EQ(left, std::vector<std::string>{"Default"});
  EXPECT_EQ(shown, (std::vector<int>{139, 140}));
  // Only "Default" is left, and a protected scheme cannot be removed.
  EXPECT_FALSE(remove_enabled);
}

TEST_F(Editor, AnsweringNoToRemoveKeepsTheScheme) {
  std::vector<std::string> left;
  edit(
      [&](HWND dlg) {
        t::dlg_click(dlg, kRemove);
        left = combo_entries(dlg, kSchemes);
        t::dlg_click(dlg, IDCANCEL);
      },
      {press(IDNO)});
  // The question comes before the owner is told, so No leaves both the owner and the box as they
  // were.
  EXPECT_TRUE(told().empty());
  EXPECT_EQ(left, (std::vector<std::string>{"Default", "Mine"}));
}

TEST_F(Editor, RemoveOfTheLastSchemeDisablesRemove) {
  std::vector<std::string> left;
  bool remove_enabled = true;
  EXPECT_EQ(edit(
                [&](HWND dlg) {
                  // Leave only "Mine" in the box.
                  SendDlgItemMessage(dlg, kSchemes, CB_DELETESTRING, 0, 0);
                  // The deleted entry was "Default" at index 0, which moves "Mine" there. It is
                  // selected again so that Remove has a scheme to act on.
                  SendDlgItemMessage(dlg, kSchemes, CB_SETCURSEL, 0, 0);
                  t::dlg_click(dlg, kRemove);
                  left = combo_entries(dlg, kSchemes);
                  remove_enabled = t::dlg_enabled(dlg, kRemove);
                  t::dlg_click(dlg, IDCANCEL);
                },
                {press(IDYES)}),
            0);
  // No neighbour is left to switch to, so the deletion is not followed by a TBN_LOADSCHEME.
  EXPECT_EQ(told(), std::vector<WPARAM>{TBN_DELETESCHEME});
  EXPECT_TRUE(left.empty());
  EXPECT_FALSE(remove_enabled);
}

TEST_F(Editor, SwitchingWithChangesAsksToSave) {
  // One answer to the save question, the notes the owner should then get, and the scheme the box
  // should show afterwards.
  struct Case {
    int answer;
    std::vector<WPARAM> told;
    std::string shown;
  };
  const Case cases[] = {
      {IDCANCEL, {}, "Mine"},
      {IDNO, {TBN_LOADSCHEME}, "Default"},
      {IDYES, {TBN_SAVESCHEME, TBN_LOADSCHEME}, "Default"},
  };
  // Each pass sets the stored scheme, the toolbar and the scheme name afresh, because the pass
  // before may have changed them.
  for (const Case& c : cases) {
    notes().clear();
    files()["Mine"] = {catalogue[2]};
    TB_SETSCHEME(tb, tb::make_scheme_block("Mine", files()["Mine"]));
    std::strcpy(scheme, "Mine");
    std::string shown;
    edit(
        [&](HWND dlg) {
          // The added button is what makes the switch ask; an unchanged scheme is left without a
          // question, and the queued answer would not be used.
          drag_in(dlg, 1, 200);
          choose_scheme(dlg, "Default");
          shown = t::dlg_text(dlg, kSchemes);
          t::dlg_click(dlg, IDCANCEL);
        },
        {press(c.answer)});
    EXPECT_EQ(told(), c.told) << c.answer;
    EXPECT_EQ(shown, c.shown) << c.answer;
  }
  // "Yes" saved the changed "Mine".
  EXPECT_EQ(files()["Mine"].size(), 2u);
}

TEST_F(Editor, ChoosingAGroupListsItsButtonsAndNotesIt) {
  std::vector<std::string> entries;
  std::string help;
  edit([&](HWND dlg) {
    HWND box = GetDlgItem(dlg, kGroups);
    // Index 1 is "Edit", the second group met in the catalogue. Setting a selection by message
    // sends no notification, so it is sent by hand here and again for the list below.
    SendMessage(box, CB_SETCURSEL, 1, 0);
    SendMessage(dlg, WM_COMMAND, kGroups, MAKELPARAM(box, CBN_SELCHANGE));
    entries = list_labels(dlg);
    SendDlgItemMessage(dlg, kList, LB_SETCURSEL, 1, 0);
    SendMessage(dlg, WM_COMMAND, kList, MAKELPARAM(GetDlgItem(dlg, kList), LBN_SELCHANGE));
    help = t::dlg_text(dlg, kHelp);
    t::dlg_click(dlg, IDCANCEL);
  });
  EXPECT_EQ(entries, (std::vector<std::string>{"[space]", "2"}));
  EXPECT_EQ(help, "Copy");
  // The chosen group is written back to the caller's buffer even though the editor was cancelled.
  EXPECT_STREQ(group, "Edit");
}

TEST_F(Editor, ApplyFollowsTheDescriptionBox) {
  EXPECT_EQ(edit([&](HWND dlg) {
              // The toolbar was made with tooltips, so the box starts checked and this click
              // clears it. The preview follows at once, the real toolbar only on Apply, and the
              // later Cancel doesn't undo that.
              t::dlg_click(dlg, kTips);
              EXPECT_EQ(TB_GETFLAGSTATE(preview(dlg), TBF_TOOLTIPS), 0);
              t::dlg_click(dlg, kApply);
              EXPECT_EQ(TB_GETFLAGSTATE(tb, TBF_TOOLTIPS), 0);
              t::dlg_click(dlg, IDCANCEL);
            }),
            0);
  EXPECT_EQ(TB_GETFLAGSTATE(tb, TBF_TOOLTIPS), 0);
}

TEST_F(Editor, ABadSchemeFromTheOwnerIsRefusedWithTheStatusBox) {
  // Starts with a value no button has, so an empty list at the end proves that the preview was
  // really read and held nothing.
  std::vector<int> shown{-1};
  t::clear_message_boxes();
  edit([&](HWND dlg) {
    // The owner answers a block that claims more buttons than it holds.
    HWND box = GetDlgItem(dlg, kSchemes);
    // The name goes only into the box and not into the stored schemes; the owner's answer is the
    // block prepared below.
    SendMessage(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Bad"));
    const std::vector<tb::Item> one = {catalogue[0]};
    HGLOBAL broken = tb::make_scheme_block("Bad", one);
    auto* p = static_cast<uint8_t*>(GlobalLock(broken));
    // The block was built for one button but now claims 50, more than its size can hold. It has to
    // be in place as the next answer before the scheme is chosen, since choosing it asks the owner
    // straight away.
    p[TBSB_COUNT] = 50;
    GlobalUnlock(broken);
    next_load_answer() = broken;
    choose_scheme(dlg, "Bad");
    shown = commands_of(preview(dlg));
    t::dlg_click(dlg, IDCANCEL);
  });
  EXPECT_TRUE(shown.empty());
  std::vector<t::MessageBoxRecord> boxes = t::message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Toolbar internal difficulty.  Status code 2.");
}

// Uses the plain Toolbar fixture, because Editor's SetUp makes a complete toolbar. No script is
// queued here: the editor has to end by itself with 0 after showing the status box.
TEST_F(Toolbar, EditorWithNoGlyphStripToDrawClosesWithTheStatusBox) {
  HWND tb = TB_CREATE(owner, 101, WM_COMMAND, 0, 0, 1, 24, 22, 10, 0, TBF_EDITABLE);
  TB_ADDITEM(tb, 1, 0, "a", nullptr, "Edit", TBS_ENABLED, 0);
  t::clear_message_boxes();
  char group[20] = "Edit", scheme[33] = "";
  EXPECT_EQ(TB_EDIT(tb, group, scheme), 0);
  std::vector<t::MessageBoxRecord> boxes = t::message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Toolbar internal difficulty.  Status code 1.");
}

}  // namespace
