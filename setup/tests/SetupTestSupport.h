// Shared pieces of Setup's in-process tests: a recording install host, the fixture files
// beside the test program, and registry look-ups.
#pragma once

#include "InstallEngine.h"
#include "TestPackage.h"

#include <windows.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

class FakeHost : public InstallHost {
public:
    std::vector<std::string> lines;
    std::deque<int> overwriteAnswers, retryAnswers;
    int overwriteQuestions = 0, retryQuestions = 0;
    std::vector<std::string> errors;
    bool abortAfterFirstProgress = false;
    int progressCalls = 0;
    int lastPercent = -1;
    std::vector<bool> hidden;

    void Console(const std::string& line) override { lines.push_back(line); }
    void Progress(int percent) override {
        ++progressCalls;
        lastPercent = percent;
        if (onProgress) onProgress();
    }
    // Called at each report of progress (while a file is being written).
    std::function<void()> onProgress;
    bool AbortRequested() override { return abortAfterFirstProgress && progressCalls > 0; }
    int AskOverwrite(const std::string&) override {
        ++overwriteQuestions;
        if (overwriteAnswers.empty()) return kAnswerNo;
        int a = overwriteAnswers.front();
        overwriteAnswers.pop_front();
        return a;
    }
    int AskRetry(const std::string&) override {
        ++retryQuestions;
        if (retryAnswers.empty()) return kAnswerNo;
        int a = retryAnswers.front();
        retryAnswers.pop_front();
        return a;
    }
    bool AskYesNo(const std::string&) override { return true; }
    void ShowError(const std::string& text, const std::string&) override { errors.push_back(text); }
    void HideWindow(bool h) override { hidden.push_back(h); }

    bool HasLine(const std::string& text) const {
        for (const auto& l : lines)
            if (l == text) return true;
        return false;
    }
};

// A file built beside the test program (the fixture libraries).
std::string BesideTests(const std::string& name);
// A registry string, or "<missing>".
std::string RegString(HKEY root, const std::string& key, const std::string& value);
bool RegKeyExists(HKEY root, const std::string& key);
// Every file name in a folder (no "." and "..").
std::vector<std::string> FolderNames(const std::string& folder);
