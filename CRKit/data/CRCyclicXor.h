// CRCyclicXor: combines a byte buffer with a key by exclusive-or, repeating the key as often as needed. Byte i of
// the result is data byte i XOR key byte (i mod key length); every call starts again at key byte 0, so applying it
// twice with the same key gives the data back.
//
//   Ref<NSData> scrambled = CRCyclicXor(*data, *key);
//   Ref<NSData> plain = CRCyclicXor(*scrambled, *key);   // equal to data
//
// Contract: the key must not be empty. An empty key is a programming error that stops the process ("Key must not
// be empty", naming CRKit/CRCyclicXor), checked before anything else, also for empty data. Empty data gives empty
// data. The arguments are not modified; safe from any thread.
#pragma once

#include "platform/foundation/values/NSData.h"

Ref<NSData> CRCyclicXor(const NSData& data, const NSData& key);
