#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// Strict standard Base64 (RFC 4648 alphabet, padded to a multiple of four characters), decoded
// straight from the bytes it arrives in: Qt's decoder takes several times longer on
// multi-megabyte screenshots, and its strict mode still accepts missing padding.
namespace Base64Text {
std::optional<QByteArray> decode(QByteArrayView text);
}
