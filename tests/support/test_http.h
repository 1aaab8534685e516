#pragma once
// A small blocking HTTP/1.1 client on Beast for tests: one request per connection, the answer
// read while the body is still being sent (as a browser does), a time limit on the whole.
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk::test {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct TestRequest {
  std::string method = "GET";
  std::string target = "/";
  Headers headers;  // a "Host" here replaces the default "127.0.0.1:<port>"
  std::string body;
  std::string contentType;  // sets Content-Type when not empty
  std::chrono::milliseconds timeout{10000};
};

struct TestResponse {
  int status = 0;
  std::string body;
  Headers headers;
  // The first header of that name (any case), empty when absent.
  std::string header(const std::string& name) const;
};

std::optional<TestResponse> httpRequest(int port, const TestRequest& req);
std::optional<TestResponse> httpGet(int port, const std::string& target, const Headers& headers = {});
std::optional<TestResponse> httpPost(int port, const std::string& target, const std::string& body,
                                     const std::string& contentType, const Headers& headers = {});

// A multipart/form-data body: (name, value, file name or empty for a plain field).
struct FormPart {
  std::string name, value, fileName;
};
std::pair<std::string, std::string> formBody(const std::vector<FormPart>& parts);  // content type, body

}  // namespace vesk::test
