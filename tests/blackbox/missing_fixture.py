"""What a black-box case does when this machine cannot give it what it needs
(a locale, a tool, root, a file system): on a developer's machine it is
skipped, with its reason; under CI (the CI variable set, as .ci/run sets it),
where scripts/build-deps installs everything the suites need, it fails, so
that no case passes by not running."""

import os


def under_ci():
    return bool(os.environ.get("CI"))


def fixture_missing(test, reason):
    """Ends the unittest case test: skipped, or failed under CI."""
    if under_ci():
        test.fail("cannot be checked here: " + reason)
    test.skipTest(reason)
