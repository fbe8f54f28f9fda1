// The metadata constructor's operations that make relations and connections, find and delete
// the value source of a socket, and find sortings. TMetaConstructor (meta_constructor.h)
// forwards its members of the same names here.
//
// They build on the editable entities (TRelation, TConnection, the sources of edit_sortings.h,
// TVSocket) and write through them inside the caller's alteration session.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "metadata/constructor/constructor_topic.h"
#include "metadata/constructor/relation_ops.h"
#include "metadata/model/decl_address.h"
#include "metadata/model/meta_route.h"

namespace kr {

// Declared only, because the header needs no more than pointers to them. A caller that receives
// one of the owning pointers below must include the full class, since destroying the result needs
// it.
class TAtomValue;
class TCustomSource;
class TRelation;
class TVSocket;

// Made for one call of the constructor.
class TSourceOps : public TConstructorTopic {
 public:
  using TConstructorTopic::TConstructorTopic;

  // Both classes are required. The names come in the order B, A, and class B stands last, far from
  // class A. The result is nil when keep is false, even though the relation was saved.
  std::unique_ptr<TRelation> CreateRelation(bool keep, TType* classA, std::int32_t elementA,
                                            std::int32_t elementAttrA, std::int32_t elementB,
                                            std::int32_t elementAttrB, std::uint8_t multiplicity,
                                            std::uint8_t direction, std::uint8_t kind,
                                            std::string_view nameB, std::string_view nameA,
                                            TType* classB);
  TAttr* CreateRelationEnd(TType* classA, std::int32_t elementA, std::int32_t elementAttrA,
                           std::int32_t elementB, std::int32_t elementAttrB,
                           std::uint8_t multiplicity, std::uint8_t direction, std::uint8_t kind,
                           std::string_view nameB, std::string_view nameA, TType* classB);
  // Takes over both parameter routes, and either may be nil. The result is the place of the start
  // socket, given as numbers.
  TSocketPlace CreateConnection(std::uint8_t activity, std::int32_t idt, std::uint8_t funcKind,
                                std::unique_ptr<TMetaRoute> targetParamRoute,
                                std::unique_ptr<TMetaRoute> sourceParamRoute, std::uint8_t outFlag,
                                std::int32_t outFunc, std::int32_t endElement, std::int32_t endIDA,
                                std::uint8_t arrayFlag, std::int32_t paramNo, std::int32_t element,
                                std::int32_t ida);
  TSocketPlace CreateSourceFuncConnection(std::int32_t paramNo, std::int32_t idt,
                                          std::uint8_t outFlag, std::uint8_t arrayFlag,
                                          std::int32_t endElement, std::int32_t endIDA,
                                          std::int32_t element, std::int32_t ida);
  // Raises unless the parameter resolves to an undeleted attribute with Store 4. A chosenElement
  // of 0 stands for no particular element.
  TSocketPlace CloseOpenParameter(const TAttrAddr& parameter, std::int32_t idt, bool single,
                                  bool wholeArray, std::int32_t chosenElement,
                                  std::int32_t chosenIDA, std::int32_t element, std::int32_t ida);
  // The caller owns the result, whose actual class depends on the socket's kind and on the
  // parameter it feeds.
  std::unique_ptr<TCustomSource> SourceEntityFor(const TSocketAddr& address);
  void DeleteSource(const TSocketAddr& address);
  // A missing end socket is not an error here; the result then has no Socket.
  TSocketObjects SourceEndObjects(std::int32_t idt, std::int32_t ida, std::int32_t ids) const;
  // Opens the socket at the end of the chain, not the one asked for, and raises when the type or
  // that socket is missing.
  std::unique_ptr<TVSocket> SourceSocketEntity(const TTypeAddr& typeAddr, std::int32_t ida,
                                               std::int32_t ids);
  bool MatchesEmbedPath(TType* type, std::int32_t ida, const TEmbedPath* path,
                        std::int32_t ids) const;
  // Gives 0 when there is no key to report; element is always overwritten, so a value passed in is
  // lost.
  std::int32_t SortingBaseID(TType* type, std::int32_t ida, std::int32_t& element);
  // Returns nil when no sorting fits and raises when both filter and key are nil. The filter comes
  // before the key, here and in both overloads below.
  TAttr* FindSorting(TType* type, const TAttr* base, const TAttr* filterAttr, const TAttr* keyAttr);
  TAttr* FindSortingByPaths(TType* type, const TAttr* base, const TMetaRoute* filterPath,
                            const TMetaRoute* keyPath);
  // The overloads differ only in pointer type, so a call with a bare nullptr for both paths is
  // ambiguous and does not compile.
  TAttr* FindSortingByPaths(TType* type, const TAttr* base, const TAtomValue* filterPath,
                            const TAtomValue* keyPath);
};

}  // namespace kr
