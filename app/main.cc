#include "app/form.h"

int main() {
  std::unique_ptr<quaylink::Platform> platform = quaylink::CreatePlatform();
  return quaylink::RunApplication(*platform);
}
