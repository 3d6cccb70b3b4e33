#pragma once
// Conversions of one reservation between its stored 72-byte form (big-endian words), the host
// form ReserveRecord and the in-memory ReserveEntry.

#include <cstdint>
#include <span>

#include "reserve_types.h"

// Host record from the 72 stored bytes (the three 32-bit words are big-endian in the file).
ReserveRecord DecodeRecord(std::span<const std::uint8_t, kReserveRecordSize> bytes);
// The 72 stored bytes of a host record.
void EncodeRecord(const ReserveRecord& record, std::span<std::uint8_t, kReserveRecordSize> bytes);
// The stored form of an unused slot: 0xFF followed by 71 zero bytes.
void EncodeUnusedSlot(std::span<std::uint8_t, kReserveRecordSize> bytes);

// False for a record whose date, time, weekly or channel bytes are out of range.
bool IsWellFormedRecord(const ReserveRecord& record);

// Channel code of a channel type and number: TV n is n - 1, CATV n is n + 0x40, S-video 0x81,
// composite video 0x82; any other type 0.
std::uint8_t EncodeChannel(std::int32_t type, std::int32_t number);
// Channel type and number of a channel code (unknown codes read as CATV 0).
void DecodeChannel(std::uint8_t code, std::int32_t& type, std::int32_t& number);

// Builds a record from an entry whose dates are already set (a weekly entry has had its next
// occurrence filled). Recorder data, slot and unused bytes are zero; byte 54 is 0xFF. False, with
// nothing built, when a generation 1/2 entry names no preset (its quality is not 10..15).
bool BuildRecord(const ReserveEntry& entry, int generation, ReserveRecord& record);

// Converts a record to an entry for a generation. False for a malformed record.
bool RecordToEntry(const ReserveRecord& record, int generation, ReserveEntry& entry);

// The start date-time of a record as an entry expresses it.
SystemTime RecordStart(const ReserveRecord& record);
SystemTime RecordEnd(const ReserveRecord& record);

// True when the record stands for the entry: same start and end (year to minute), weekly byte,
// quality as the entry expresses it, and channel code. Rates, audio and resolution are ignored.
bool RecordMatches(const ReserveRecord& record, const ReserveEntry& entry, int generation);

// True when record `a` starts strictly later than record `b`.
bool StartsLater(const ReserveRecord& a, const ReserveRecord& b);
