#pragma once

namespace pevrix {

class Paths;
class PreferencesStore;

// Carries the former product's preferences and app folder over on the first launch, once. Runs at
// process start before any store is created.
namespace LegacyMigration {

// Does nothing once "migratedFromQuorvel" is true; otherwise sets it first, then copies.
void run(const Paths &paths, PreferencesStore &current);

} // namespace LegacyMigration
} // namespace pevrix
