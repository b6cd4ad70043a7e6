/* A host that offers a Node-API module the Node-API functions and nothing else, as a host
 * with its own TLS library and no exported OpenSSL does. Loads the module given on the
 * command line with every symbol bound at once; fails with the loader's message when the
 * module needs anything its own libraries and these functions do not provide. */
#include <dlfcn.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s MODULE.node\n", argv[0]);
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  if (dlsym(module, "napi_register_module_v1") == NULL) {
    fprintf(stderr, "%s: no napi_register_module_v1\n", argv[1]);
    return 1;
  }
  printf("loaded %s\n", argv[1]);
  return 0;
}
