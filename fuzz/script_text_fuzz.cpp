// Arbitrary bytes as a script in the script text panel, with the window layer on the headless
// back end. The input is laid out as
//   byte 0   the search options (ssoMatchCase ... ssoPrompt);
//   byte 1   the answers to the replace question, two bits a question from the low end
//            (0 replace, 1 replace all, 2 skip, 3 cancel); later questions are cancelled;
//   byte 2   the pattern's length (mod 17), byte 3 the replacement's length (mod 17);
//   byte 4/5 the selection's anchor and caret, as parts of the text (0 .. 255);
//   then the pattern, the replacement and the rest: the script.
// Every input checks:
// - every line coloured through the highlighter's line protocol, the state carried from the line
//   above: tokens follow each other inside the line, each of kind 0-6 but 3 with its kind's
//   attribute, the state after each token 0-4; the editor, scrolled to the end, keeps the same
//   state at every line's end (also after the replace and its undo);
// - the syntax check gives a value, or a parse error whose line is marked, an existing line;
// - a search selects one occurrence of the pattern or nothing, and changes no text;
// - a replace with the options (and the questions answered from the input) changes the text by
//   the replacements it reports; with replace all over the entire scope, no question and no
//   whole words, the text is every line's occurrences replaced (for a replacement without line
//   breaks); undo gives back the text before it.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "designer/script/krl_highlighter.h"
#include "designer/script/script_text_panel.h"
#include "designer_fuzz_setting.h"
#include "platform/codepage.h"
#include "platform/gui/application.h"
#include "script/parser/script_scanner.h"
#include "script/script_root.h"
#include "support/modal_forms.h"
#include "ui/dialogs/dialogs.h"

using namespace kr;

namespace {

constexpr std::size_t kHeader = 6;

// The answers still to give to the replace question, and how many were asked.
unsigned GAnswers = 0;
int GAsked = 0;

// Answers the replace question from the input's answer bits; anything else modal is cancelled.
void AnswerModalRuns() {
  for (TKRCustomPanel* panel : PanelRegistry()) {
    TKRCustomForm* form = panel->AsForm();
    if (!form || !form->IsModal()) continue;
    auto* box = dynamic_cast<TKRMessageBox*>(form);
    if (!box) {
      form->SetModalResult(mrCancel);
      continue;
    }
    const unsigned answer = GAsked < 4 ? (GAnswers >> (2 * GAsked)) & 3u : 3u;
    ++GAsked;
    switch (answer) {
      case 0: form->SetModalResult(mrOk); break;
      case 1: form->SetModalResult(mrYes); break;
      case 2: form->SetModalResult(mrNo); break;
      default: box->ActionCancel->Execute(); break;
    }
  }
  plat::PostMessage(plat::Application().Handle(), plat::WM_NULL);
}

struct TTextPanelSetting {
  TTextPanelSetting() {
    fuzz::DesignerFuzzSetting();
    if (!RootScriptContext()) {
      RegisterScriptUnits();
      RegisterClientUnits();
    }
    Panel = new TScriptTextPanel(fuzz::DesignerFuzzSetting().Desktop);
    Panel->SetParent(fuzz::DesignerFuzzSetting().Desktop);
    Panel->SetBounds(0, 0, 460, 300);
    Panel->ScriptContext = RootScriptContext();
    Panel->SetVisible(true);
  }
  TScriptTextPanel* Panel = nullptr;  // lives for the process
};

TScriptTextPanel& Panel() {
  static TTextPanelSetting* setting = new TTextPanelSetting;
  return *setting->Panel;
}

void Run() { plat::Application().ProcessMessages(); }

// The attribute a token of the kind is painted with.
TSynHighlighterAttributes* KindAttribute(const TSynKRLSyn& syn, int kind) {
  switch (kind) {
    case krlComment: return syn.CommentAttri();
    case krlKey: return syn.KeyAttri();
    case krlPath: return syn.PathAttri();
    case krlString: return syn.StringAttri();
    default: return syn.IdentifierAttri();
  }
}

// Every line through the line protocol; answers the state at each line's end.
std::vector<TSynRange> ColourLines(TSynKRLSyn& syn, const TSynEdit& editor) {
  std::vector<TSynRange> ends;
  TSynRange range = krlRangeNone;
  for (int i = 0; i < editor.LineCount(); ++i) {
    const std::string& line = editor.Line(i);
    if (i == 0) {
      syn.ResetRange();
    } else {
      syn.SetRange(range);
    }
    syn.SetLine(line, i);
    int expected = 0;
    std::size_t tokens = 0;
    while (!syn.GetEol()) {
      const int kind = syn.GetTokenKind();
      const int pos = syn.GetTokenPos();
      const int len = syn.GetTokenLen();
      if (kind < 0 || kind > 6 || kind == krlNull) std::abort();
      if (pos != expected || len < 1 || pos + len > static_cast<int>(line.size())) std::abort();
      if (syn.GetToken() != line.substr(static_cast<std::size_t>(pos),
                                        static_cast<std::size_t>(len))) {
        std::abort();
      }
      if (syn.GetTokenAttribute() != KindAttribute(syn, kind)) std::abort();
      if (syn.GetRange() > krlRangePath) std::abort();
      if (++tokens > line.size()) std::abort();
      expected = pos + len;
      syn.Next();
    }
    if (expected != static_cast<int>(line.size())) std::abort();
    range = syn.GetRange();
    if (range > krlRangePath) std::abort();
    ends.push_back(range);
  }
  return ends;
}

// The editor scrolled to its last line (so every state above is brought up to date) keeps the
// states a fresh scan gives.
void CheckEditorStates(TScriptTextPanel& panel) {
  TSynEdit& editor = *panel.Editor();
  const std::vector<TSynRange> ends = ColourLines(*panel.Highlighter(), editor);
  editor.SetTopLine(1);
  Run();
  editor.SetTopLine(editor.LineCount());
  Run();
  for (int i = 0; i < editor.LineCount(); ++i) {
    TSynRange range = 0;
    if (!editor.LineEndRange(i, range)) {
      if (i == editor.LineCount() - 1) std::abort();  // the last line is in view
      continue;
    }
    if (range != ends[static_cast<std::size_t>(i)]) std::abort();
  }
}

void CheckSyntax(TScriptTextPanel& panel) {
  try {
    panel.CheckSyntax();
    if (panel.ErrorLine() != 0) std::abort();
  } catch (const EParse& error) {
    if (error.Position < 1) std::abort();
    const int line = panel.ErrorLine();
    if (line < 1 || line > panel.Editor()->LineCount()) std::abort();
    if (panel.Editor()->CaretY() != line) std::abort();
  }
  panel.MarkErrorPosition(0);
}

bool HasLineBreak(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

// The text with every line's occurrences replaced, as a fresh search engine finds them.
std::string ReplacedEverywhere(const TSynEdit& editor, const std::string& pattern,
                               const std::string& replacement, TSynSearchOptions options) {
  TSynEditSearch engine;
  engine.SetPattern(pattern);
  engine.SetOptions(options);
  TSynIdentChars words;
  for (int c = 0; c < 256; ++c) {
    if (editor.IsIdentChar(static_cast<char>(c))) words.set(static_cast<std::size_t>(c));
  }
  engine.SetIdentChars(words);
  std::string text;
  for (int i = 0; i < editor.LineCount(); ++i) {
    const std::string& line = editor.Line(i);
    if (i > 0) text += "\r\n";
    const int found = engine.FindAll(line);
    std::size_t from = 0;
    for (int k = 0; k < found; ++k) {
      const auto start = static_cast<std::size_t>(engine.Result(k));
      text.append(line, from, start - from);
      text += replacement;
      from = start + pattern.size();
    }
    text.append(line, from, std::string::npos);
  }
  return text;
}

void Select(TSynEdit& editor, std::uint8_t anchor, std::uint8_t caret) {
  const auto size = static_cast<int>(editor.GetText().size());
  editor.SetSelection(editor.CharIndexToRowCol(anchor * size / 255),
                      editor.CharIndexToRowCol(caret * size / 255));
}

void SearchAndReplace(TScriptTextPanel& panel, const std::uint8_t* header,
                      const std::string& pattern, const std::string& replacement) {
  TSynEdit& editor = *panel.Editor();
  const TSynSearchOptions options = header[0];
  const std::string before = editor.GetText();

  // A search selects the pattern or nothing.
  Select(editor, header[4], header[5]);
  const TSynSearchOptions search = options & ~(ssoReplace | ssoReplaceAll | ssoPrompt);
  const int found = editor.SearchReplace(pattern, replacement, search);
  if (found < 0 || found > 1 || editor.GetText() != before) std::abort();
  if (found == 1) {
    const std::string selected = editor.SelText();
    if (selected.size() != pattern.size()) std::abort();
    if ((options & ssoMatchCase) ? selected != pattern
                                 : plat::AnsiLowerCase(selected) != plat::AnsiLowerCase(pattern)) {
      std::abort();
    }
  }

  // A replace changes the text by what it reports.
  Select(editor, header[4], header[5]);
  GAnswers = header[1];
  GAsked = 0;
  const TSynSearchOptions replace = options | ssoReplace;
  // Whole words are left out: a replacement changes the neighbours of the next occurrence.
  const bool everywhere = (replace & (ssoReplaceAll | ssoEntireScope | ssoPrompt |
                                      ssoSelectedOnly | ssoBackwards | ssoWholeWord)) ==
                          (ssoReplaceAll | ssoEntireScope);
  // A replacement with line breaks is split into lines as SetText splits (two breaks may join).
  const bool compared = everywhere && !HasLineBreak(replacement);
  const std::string expected =
      compared ? ReplacedEverywhere(editor, pattern, replacement, replace) : std::string();
  const int replaced = editor.SearchReplace(pattern, replacement, replace);
  test::EndModalForms(mrCancel);
  const std::string after = editor.GetText();
  if (replaced < 0) std::abort();
  if (replaced == 0 && after != before) std::abort();
  if (!HasLineBreak(replacement) &&
      after.size() != before.size() + static_cast<std::size_t>(replaced) * replacement.size() -
                          static_cast<std::size_t>(replaced) * pattern.size()) {
    std::abort();
  }
  if (compared && after != expected) std::abort();
  CheckEditorStates(panel);

  // Undo gives the text back.
  if (replaced > 0 && replaced < TSynEditUndoList::kMaxUndo) {
    for (int i = 0; i <= replaced && editor.CanUndo(); ++i) editor.Undo();
    if (editor.CanUndo() || editor.GetText() != before) std::abort();
    CheckEditorStates(panel);
  }
}

}  // namespace

// The fixed state is made before the first input, so that no input's time includes it.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  kr::fuzz::UseDefaultFlags(argc, argv, {"-entropic=0"});
  Panel();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeader) return 0;
  TScriptTextPanel& panel = Panel();
  plat::Application().OnIdle = &AnswerModalRuns;
  const std::size_t patternLength = std::min<std::size_t>(data[2] % 17, size - kHeader);
  const std::size_t replacementLength =
      std::min<std::size_t>(data[3] % 17, size - kHeader - patternLength);
  const char* bytes = reinterpret_cast<const char*>(data);
  const std::string pattern(bytes + kHeader, patternLength);
  const std::string replacement(bytes + kHeader + patternLength, replacementLength);
  const std::size_t textStart = kHeader + patternLength + replacementLength;
  const std::string text(bytes + textStart, size - textStart);

  panel.SetText(text);
  if (panel.Editor()->LineCount() < 1) std::abort();
  CheckEditorStates(panel);
  CheckSyntax(panel);
  SearchAndReplace(panel, data, pattern, replacement);
  // Nothing stays open for the next input.
  test::EndModalForms(mrCancel);
  Run();
  return 0;
}
