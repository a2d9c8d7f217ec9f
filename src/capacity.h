// Fixed capacities of the records of one pass. Every work array of the program is sized by
// these constants; indices are 1-based, so an array of n values is declared with n + 1 slots.
#pragma once

namespace virex {

inline constexpr int kMaxObs = 625;          // observations of one series
inline constexpr int kMaxObsPred = 689;      // observations plus forecasts
inline constexpr int kMaxParBlock = 64;      // values of one parameter block (TH, PHI, RG, ...)
inline constexpr int kWorkDim = 50;          // square work matrices are kWorkDim x kWorkDim
inline constexpr int kMaxRegCols = 31;       // regression columns
inline constexpr int kMaxOutliers = 50;      // outliers of one series

inline constexpr int kTitleLen = 80;         // series titles
inline constexpr int kNameLen = 180;         // file names and messages
inline constexpr int kLineLen = 1280;        // work lines

inline constexpr double MISSING_CODE = -99999.0;

}  // namespace virex
