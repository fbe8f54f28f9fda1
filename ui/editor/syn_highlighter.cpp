/*
 * Keeps what highlighters share whatever their language: the token attributes, a default set of
 * word characters, and one program-wide list of highlighter classes that may be placed on a form.
 * Attributes are owned through unique pointers and are appended but not removed, so a pointer
 * handed out stays valid while the highlighter lives, even when the vector grows.
 */
#include "ui/editor/syn_highlighter.h"

#include <utility>

namespace kr {

TSynHighlighterAttributes::TSynHighlighterAttributes(std::string storageName)
    : FName(std::move(storageName)) {}

TSynCustomHighlighter::TSynCustomHighlighter(plat::TComponent* owner) : plat::TComponent(owner) {}

TSynCustomHighlighter::~TSynCustomHighlighter() = default;

// Sets ASCII letters alone; a 1251 Cyrillic letter ends a word unless a highlighter overrides
// this.
TSynIdentChars TSynCustomHighlighter::GetIdentChars() const {
  TSynIdentChars chars;
  for (int c = '0'; c <= '9'; ++c) chars.set(static_cast<std::size_t>(c));
  for (int c = 'A'; c <= 'Z'; ++c) chars.set(static_cast<std::size_t>(c));
  for (int c = 'a'; c <= 'z'; ++c) chars.set(static_cast<std::size_t>(c));
  chars.set('_');
  return chars;
}

TSynHighlighterAttributes* TSynCustomHighlighter::Attribute(int index) const {
  if (index < 0 || index >= AttrCount()) return nullptr;
  return FAttributes[static_cast<std::size_t>(index)].get();
}

TSynHighlighterAttributes* TSynCustomHighlighter::FindAttribute(
    const std::string& storageName) const {
  for (const auto& attribute : FAttributes) {
    if (attribute->Name() == storageName) return attribute.get();
  }
  return nullptr;
}

TSynHighlighterAttributes* TSynCustomHighlighter::AddAttribute(
    std::unique_ptr<TSynHighlighterAttributes> attribute) {
  FAttributes.push_back(std::move(attribute));
  DefHighlightChange();
  return FAttributes.back().get();
}

// The list is built on the first call, so a registration may come at any point of the start-up.
TClassList& GetPlaceableHighlighters() {
  static TClassList list(&TSynCustomHighlighter::ClassInfo());
  return list;
}

void RegisterPlaceableHighlighter(TClass highlighter) {
  TClassList& list = GetPlaceableHighlighters();
  if (!list.Contains(highlighter)) list.RegisterClass(highlighter);
}

}  // namespace kr
