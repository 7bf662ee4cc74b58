// Small books for the fixture builder, made at random and damaged at random,
// for the tests that read every output of many of them back.
#pragma once

#include <random>

#include <nlohmann/json.hpp>

namespace random_books {

// A description of the three databases (tools/builder/pdb_builder.h): a few
// accounts of every type (banks and cards most often) that share unique IDs
// and link to parents that may not exist, transactions with texts full of
// what breaks readers (markup, line breaks, control bytes, Windows-1252
// characters of one, two and three UTF-8 bytes, long payees, numbers that
// are and are not check numbers) and dates that are and are not calendar
// days, splits that name missing transactions and accounts, records that
// cannot be read and databases cut short.
nlohmann::json randomBook(std::mt19937& rng);

}  // namespace random_books
