/* A module that only carries resources. */
int korvinel_fixture_module;
