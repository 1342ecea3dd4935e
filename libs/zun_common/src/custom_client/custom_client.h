#pragma once

// The signed custom-client settings file "custom.txt" of a customised build:
// it renames the application and presets, defaults or fixes options. It is
// applied once, first thing at start-up, or not at all.

#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zun_common::custom_client {

// The Ed25519 key built into the program (standard Base64).
std::string_view builtin_public_key();

// Finds <executable dir>/../Resources/custom.txt and applies it; a missing
// file is skipped silently, a bad one is logged and ignored as a whole.
void load_custom_client_config();
void load_custom_client_config_beside(const std::filesystem::path& executable);

// Decodes, verifies, parses and applies one file content, with the built-in
// key or the given one. False when anything failed (nothing is applied then).
bool apply_custom_client_config(std::string_view text);
bool apply_custom_client_config(std::string_view text, std::string_view public_key_base64);

// Puts the string entries of one settings object into the tables by the key
// lists: display, local, main (server) and built-in.
void route_custom_settings(const nlohmann::json& settings, bool override_flag);

}  // namespace zun_common::custom_client
