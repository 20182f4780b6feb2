#pragma once

// Bounds of one print job that every road to the printer shares: the app's print road, the
// operator's copies prompt, automatic prints, the phone printing service and the host's job.
// Header only, so the host takes it without linking the app.

// The most copies one print job takes; every road keeps copies within 1 and this.
inline constexpr int kMaxPrintCopies = 999;
