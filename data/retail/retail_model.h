// The classes and attributes of the retail-market configuration by their fixed numbers. Its
// data-version task and its text imports name them directly: they only work on data of that
// configuration. IDT names a class, IDA an attribute of the class it is listed under; the super
// object's attributes are listed under kSuper.
#pragma once

#include <cstdint>

namespace kr::retail {

// The configuration's model identity.
inline constexpr const char* kRetailScope = "{2FE918CC-6466-4435-A0F5-A45F4434E49C}";

// Texts of the catalogue classes: contract variables, product groups and place kinds.
inline constexpr std::int32_t kTextIDA = 5;

// Super object (class 30).
namespace kSuper {
inline constexpr std::int32_t Persons = 31;      // keyed list of tenants (class 34) by full name
inline constexpr std::int32_t Settings = 34;     // the settings object (class 36)
inline constexpr std::int32_t Sellers = 80;      // keyed list of sellers (class 116) by full name
inline constexpr std::int32_t PlaceKinds = 102;  // keyed list of place kinds (class 45) by name
inline constexpr std::int32_t Places = 128;      // keyed list of trading places (class 44) by number
inline constexpr std::int32_t Legals = 134;      // keyed list of legal tenants (class 51) by name
inline constexpr std::int32_t Sectors = 136;     // keyed list of sectors (class 114) by name
inline constexpr std::int32_t Pointers = 206;    // list of numbered pointers (class 170)
}  // namespace kSuper

// Tenant, a natural person (class 34).
namespace kTenant {
inline constexpr std::int32_t IDT = 34;
inline constexpr std::int32_t FullName = 5;
inline constexpr std::int32_t Person = 6;  // array; element 1 references the person record
inline constexpr std::int32_t Kind = 7;    // "IP" or "GR" for the tenants with places
inline constexpr std::int32_t SellerCard = 17;
inline constexpr std::int32_t Photo = 39;  // external value: the picture's bitmap cell
}  // namespace kTenant

// Person record (class 35), held by a tenant.
namespace kPerson {
inline constexpr std::int32_t IDT = 35;
inline constexpr std::int32_t Surname = 5;
inline constexpr std::int32_t FirstName = 6;
inline constexpr std::int32_t Patronymic = 7;
inline constexpr std::int32_t BirthDate = 8;
inline constexpr std::int32_t PassportSeries = 9;
inline constexpr std::int32_t PassportNumber = 10;
inline constexpr std::int32_t PassportDate = 11;
inline constexpr std::int32_t PassportIssuer = 12;
inline constexpr std::int32_t TaxNumber = 13;
inline constexpr std::int32_t RegDate = 14;
inline constexpr std::int32_t Address = 15;
inline constexpr std::int32_t Phone = 16;
}  // namespace kPerson

// Settings (class 36): pointers by number.
namespace kSettings {
inline constexpr std::int32_t IDT = 36;
inline constexpr std::int32_t Pointers = 144;  // array of references to class 170
}  // namespace kSettings

// Trading place (class 44).
namespace kPlace {
inline constexpr std::int32_t IDT = 44;
inline constexpr std::int32_t Number = 5;
inline constexpr std::int32_t Kind = 6;    // reference to class 45 (the place's category)
inline constexpr std::int32_t Sector = 7;  // reference to class 114
inline constexpr std::int32_t Links = 8;   // list of contract links (class 48)
}  // namespace kPlace

// Place kind, also the place category of the contract import (class 45; text 5).
inline constexpr std::int32_t kPlaceKindIDT = 45;

// Contract (class 47).
namespace kContract {
inline constexpr std::int32_t IDT = 47;
inline constexpr std::int32_t Concluded = 6;
inline constexpr std::int32_t DayZero = 7;
inline constexpr std::int32_t Number = 10;
inline constexpr std::int32_t SellerCard = 11;
inline constexpr std::int32_t Tenant = 12;  // a natural person (class 34)
inline constexpr std::int32_t From = 13;
inline constexpr std::int32_t Legal = 14;  // a legal tenant (class 51)
inline constexpr std::int32_t To = 17;
}  // namespace kContract

// Place link of a contract (class 48).
namespace kPlaceLink {
inline constexpr std::int32_t IDT = 48;
inline constexpr std::int32_t Place = 6;
inline constexpr std::int32_t Contract = 7;
}  // namespace kPlaceLink

// Sole-trader record (class 50) and group record (class 58) of a tenant.
namespace kTenantRecord {
inline constexpr std::int32_t SoleTraderIDT = 50;
inline constexpr std::int32_t GroupIDT = 58;
inline constexpr std::int32_t Tenant = 5;
inline constexpr std::int32_t Kind = 6;
}  // namespace kTenantRecord

// Legal tenant (class 51).
namespace kLegal {
inline constexpr std::int32_t IDT = 51;
inline constexpr std::int32_t Name = 5;
}  // namespace kLegal

// Contract variable (class 73) and product group (class 169): number and text 5.
inline constexpr std::int32_t kContractVarIDT = 73;
inline constexpr std::int32_t kContractVarNumber = 7;
inline constexpr std::int32_t kProductGroupIDT = 169;
inline constexpr std::int32_t kProductGroupNumber = 22;

// Seller card (class 89): a seller working for a tenant from a date.
namespace kSellerCard {
inline constexpr std::int32_t IDT = 89;
inline constexpr std::int32_t Date = 5;
inline constexpr std::int32_t Tenant = 6;
inline constexpr std::int32_t Seller = 7;
inline constexpr std::int32_t Legal = 8;  // a legal tenant (class 51)
}  // namespace kSellerCard

// The class whose interval list has the overlap switch (step 19).
inline constexpr std::int32_t kIntervalIDT = 98;
inline constexpr std::int32_t kIntervalIDA = 19;

// Sector (class 114; text 5) and seller (class 116; text 5, the full name).
inline constexpr std::int32_t kSectorIDT = 114;
inline constexpr std::int32_t kSellerIDT = 116;

// Seller link of a contract (class 138).
namespace kSellerLink {
inline constexpr std::int32_t IDT = 138;
inline constexpr std::int32_t SellerCard = 6;
inline constexpr std::int32_t Contract = 7;
}  // namespace kSellerLink

// Numbered pointer (class 170), the elements of the super object's list 206.
namespace kPointer {
inline constexpr std::int32_t IDT = 170;
inline constexpr std::int32_t Number = 22;
inline constexpr std::int32_t Flag = 30;
}  // namespace kPointer

// Seller record of a place (class 215), made by the contract import.
namespace kSellerRecord {
inline constexpr std::int32_t IDT = 215;
inline constexpr std::int32_t Date = 5;
inline constexpr std::int32_t SellerCard = 6;
inline constexpr std::int32_t Text = 8;
inline constexpr std::int32_t Place = 9;
}  // namespace kSellerRecord

// The declaration entities (by UID) that name the three user flags of the users step.
inline constexpr std::int32_t kUserFlagUIDs[3] = {7780, 8927, 8928};

}  // namespace kr::retail
