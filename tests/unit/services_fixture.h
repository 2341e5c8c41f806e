#pragma once
// Commands run through vesper-invoke against the stand-in game services.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "fake_services/fake_services.h"
#include "support/invoke.h"

namespace vesper::test {

class ServicesTest : public ::testing::Test {
protected:
    ServicesTest() : env(services.environment(certs.path() / "ca.pem")) {}

    InvokeResult call(const std::string& name, const nlohmann::json& args, InvokeOptions options = {})
    {
        for (const auto& [k, v] : env)
            options.env.emplace(k, v);
        return invoke(home.path(), name, args.dump(), options);
    }

    // The answer's JSON string (a failure's text, or a text result).
    static std::string text_of(const InvokeResult& r)
    {
        auto value = nlohmann::json::parse(r.answer, nullptr, false);
        return value.is_string() ? value.get<std::string>() : "<not a string: " + r.answer + ">";
    }

    // A failure's cause: its text after the variant's prefix ("Network error: ").
    static std::string cause_of(const InvokeResult& r)
    {
        const auto text = text_of(r);
        const auto colon = text.find(": ");
        return colon == std::string::npos ? text : text.substr(colon + 2);
    }

    std::string log() const { return read_log(home.path()); }

    // A record "[target][LEVEL] text" (text may be a prefix of the message).
    bool has_record(const std::string& level, const std::string& target, const std::string& text) const
    {
        return log().find("[" + target + "][" + level + "] " + text) != std::string::npos;
    }

    std::string url(const std::string& path) const { return services.base_url() + path; }

    TempDir home;
    TempDir certs;
    fake::FakeServices services;
    std::map<std::string, std::string> env;
};

} // namespace vesper::test
