// The highlighter base of the code editor and the attributes (colour and style) its tokens are
// painted with.
//
// A highlighter scans one line at a time into tokens. The editor drives it through the line
// protocol:
//
//   highlighter.SetRange(stateAtEndOfPreviousLine);  // ResetRange() for the first line
//   highlighter.SetLine(text, lineIndex);            // 0-based; scans the first token
//   while (!highlighter.GetEol()) {
//     ... GetTokenPos(), GetToken(), GetTokenKind(), GetTokenAttribute() ...
//     highlighter.Next();
//   }
//   stateAtEndOfThisLine = highlighter.GetRange();
//
// The editor keeps the range state of every line end and hands it back when the next line is
// scanned, so that a construct may run over several lines (a block comment, say). The line text
// carries no line break.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/class_list.h"
#include "platform/component.h"
#include "platform/gui/font.h"
#include "platform/gui/types.h"

namespace kr {

// The range state a highlighter carries from the end of one line to the start of the next.
using TSynRange = std::uint8_t;

// The characters that make up a word (double-click selection, whole-word search, the word at
// the caret): one flag per byte value.
using TSynIdentChars = std::bitset<256>;

// The kinds of GetDefaultAttribute.
constexpr int SYN_ATTR_COMMENT = 0;
constexpr int SYN_ATTR_IDENTIFIER = 1;
constexpr int SYN_ATTR_KEYWORD = 2;
constexpr int SYN_ATTR_STRING = 3;
constexpr int SYN_ATTR_WHITESPACE = 4;
constexpr int SYN_ATTR_SYMBOL = 5;

// The colour and style of one kind of token. clNone leaves the editor's own colour.
class TSynHighlighterAttributes : public TObject {
 public:
  // The storage name is the key under which saved highlighter settings keep the attribute.
  explicit TSynHighlighterAttributes(std::string storageName);

  const std::string& Name() const { return FName; }
  plat::TColor Foreground() const { return FForeground; }
  void SetForeground(plat::TColor color) { FForeground = color; }
  plat::TColor Background() const { return FBackground; }
  void SetBackground(plat::TColor color) { FBackground = color; }
  plat::TFontStyles Style() const { return FStyle; }
  void SetStyle(plat::TFontStyles style) { FStyle = style; }

 private:
  std::string FName;
  plat::TColor FForeground = plat::clNone;
  plat::TColor FBackground = plat::clNone;
  plat::TFontStyles FStyle;
};

class TSynCustomHighlighter : public plat::TComponent {
 public:
  KR_ROOT_CLASS(TSynCustomHighlighter)

  explicit TSynCustomHighlighter(plat::TComponent* owner = nullptr);
  ~TSynCustomHighlighter() override;

  // --- The line protocol ---
  // Keeps the text (without its line break), starts at position 0 and scans the first token.
  virtual void SetLine(const std::string& line, int lineIndex) = 0;
  // Scans the following token.
  virtual void Next() = 0;
  // True once the scan has reached the end of the line (no token is current then).
  virtual bool GetEol() const = 0;
  // The current token: its text, its kind (the highlighter's own numbering), its 0-based start
  // in the line and its attribute (nullptr paints it with the editor's own colours).
  virtual std::string GetToken() const = 0;
  virtual int GetTokenKind() const = 0;
  virtual int GetTokenPos() const = 0;
  // The length of the current token in bytes; the base measures GetToken.
  virtual int GetTokenLen() const { return static_cast<int>(GetToken().size()); }
  virtual TSynHighlighterAttributes* GetTokenAttribute() const = 0;
  // The range state at the current scan position; set before SetLine to continue a line.
  virtual TSynRange GetRange() const { return 0; }
  virtual void SetRange(TSynRange range) {}
  // The state at the start of the text.
  virtual void ResetRange() {}

  // --- What the highlighter tells about itself ---
  // The attribute of a kind of token (SYN_ATTR_...); nullptr when it has none.
  virtual TSynHighlighterAttributes* GetDefaultAttribute(int index) const = 0;
  // The word characters; the base answers letters, digits and the underscore.
  virtual TSynIdentChars GetIdentChars() const;
  bool IsIdentChar(char c) const { return GetIdentChars().test(static_cast<unsigned char>(c)); }
  virtual std::string GetLanguageName() const = 0;
  virtual std::string GetSampleSource() const { return std::string(); }

  // The file filter of the highlighter's language ("Caption|*.ext").
  const std::string& DefaultFilter() const { return FDefaultFilter; }
  void SetDefaultFilter(const std::string& filter) { FDefaultFilter = filter; }
  // Whether DefaultFilter is worth storing: a highlighter answers false while the filter is
  // still its own default.
  virtual bool IsFilterStored() const { return true; }

  // --- The attributes, in the order they were added ---
  int AttrCount() const { return static_cast<int>(FAttributes.size()); }
  // The attribute at a 0-based index; nullptr outside the list.
  TSynHighlighterAttributes* Attribute(int index) const;
  // The attribute of that storage name; nullptr when there is none.
  TSynHighlighterAttributes* FindAttribute(const std::string& storageName) const;

  // Counts changes of what the highlighter paints (attributes, settings); the editor repaints
  // when it sees the count move. A highlighter calls DefHighlightChange after such a change.
  std::uint32_t ChangeCount() const { return FChangeCount; }
  void DefHighlightChange() { ++FChangeCount; }

 protected:
  // Takes ownership of the attribute and appends it; returns it.
  TSynHighlighterAttributes* AddAttribute(std::unique_ptr<TSynHighlighterAttributes> attribute);

 private:
  std::vector<std::unique_ptr<TSynHighlighterAttributes>> FAttributes;
  std::string FDefaultFilter;
  std::uint32_t FChangeCount = 0;
};

// --- Highlighters that may be placed on a form ---
// The list of highlighter classes (descendants of TSynCustomHighlighter) that a designer may
// place; a module registers its highlighters in its Register step.
TClassList& GetPlaceableHighlighters();
// Registers the class unless it is there already (module steps may run again).
void RegisterPlaceableHighlighter(TClass highlighter);

}  // namespace kr
