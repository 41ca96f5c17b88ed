# Debian 12 packages the project needs to build and test (sourced by scripts/test and scripts/run).
VDZ_BUILD_PACKAGES="cmake ninja-build g++ pkg-config libfmt-dev qt6-base-dev libtiff-dev libcurl4-openssl-dev \
liblua5.4-dev libxlsxwriter-dev libzip-dev libpugixml-dev fonts-dejavu-core"
VDZ_TEST_PACKAGES="libssl-dev openssl libgtest-dev libgmock-dev libbenchmark-dev libxml2-dev python3-dbf python3-dbfread \
poppler-utils libdbd-xbase-perl xvfb xauth xdotool"

# Prints the packages of the list that are not installed.
vdz_missing_packages() {
    local p missing=""
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    echo "$missing"
}

# The spreadsheet import reads .xls through libfreexl; its tests make fixtures with Debian's Python modules.
VDZ_BUILD_PACKAGES="$VDZ_BUILD_PACKAGES libfreexl-dev"
VDZ_TEST_PACKAGES="$VDZ_TEST_PACKAGES python3-openpyxl python3-xlwt python3-docx"
