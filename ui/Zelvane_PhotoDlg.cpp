#include "Zelvane_PhotoDlg.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

#include "AboutDlg.h"
#include "FileDialog.h"
#include "LcdBitmapFileWin.h"
#include "PaintDC.h"
#include "PictureBitmaps.h"
#include "WinApp.h"
#include "fitted_picture.h"
#include "lcd_bitmap_file.h"
#include "picture_decoder.h"

namespace {

const wchar_t kPictureFilter[] = L"Pictures (*.bmp;*.jpg;*.png)|*.bmp;*.jpg;*.png|All Files (*.*)|*.*||";
const wchar_t kLcdBitmapFilter[] = L"Zelvane LCD Bitmap Data (*.zlv)|*.zlv|All Files (*.*)|*.*||";
const wchar_t kOpenFailed[] = L"File not found or invalid format";

// The picture file opened by the decoder every program shares; nothing when
// it cannot be read. Only its header has been read so far.
std::unique_ptr<zelvane::PictureReader> OpenPicture(const std::wstring& path) {
    try {
        return zelvane::CreatePlatformPictureDecoder()->Open(std::filesystem::path(path), zelvane::DecodeLimits{});
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The opened picture decoded straight to its fitted size; nothing when its
// data turns out damaged or cut short, or memory runs out.
std::optional<zelvane::Picture> FittedCopy(zelvane::PictureReader& reader, const zelvane::PictureFit& fit) {
    try {
        return zelvane::DecodeFittedPicture(reader, fit);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

CZelvane_PhotoDlg::CZelvane_PhotoDlg(CWnd* pParent)
    : CDialog(CZelvane_PhotoDlg::IDD, pParent),
      m_hIcon(::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME))),
      m_stretchToFit(0),
      m_twoBytesPerPixel(0) {}

CZelvane_PhotoDlg::~CZelvane_PhotoDlg() = default;

void CZelvane_PhotoDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PREVIEW, m_preview);
    DDX_Text(pDX, IDC_SIZE_LABEL, m_sizeLabel);
    DDX_Check(pDX, IDC_STRETCH, m_stretchToFit);
    DDX_Check(pDX, IDC_TWO_BYTES, m_twoBytesPerPixel);
}

BEGIN_MESSAGE_MAP(CZelvane_PhotoDlg, CDialog)
    // void OnSysCommand(UINT nID, LPARAM lParam)
    ON_WM_SYSCOMMAND()
    // void OnPaint()
    ON_WM_PAINT()
    // HCURSOR OnQueryDragIcon()
    ON_WM_QUERYDRAGICON()
    // void OnOpenPicture()
    ON_BN_CLICKED(IDC_OPEN_PICTURE, &CZelvane_PhotoDlg::OnOpenPicture)
    // void OnSavePicture()
    ON_BN_CLICKED(IDC_SAVE_PICTURE, &CZelvane_PhotoDlg::OnSavePicture)
END_MESSAGE_MAP()

BOOL CZelvane_PhotoDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    // The About item goes last in the system menu, after a separator.
    if (HMENU systemMenu = GetSystemMenu(FALSE)) {
        const std::wstring aboutText = AfxLoadString(IDS_ABOUTBOX);
        if (!aboutText.empty()) {
            ::AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
            ::AppendMenuW(systemMenu, MF_STRING, IDM_ABOUTBOX, aboutText.c_str());
        }
    }

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    return TRUE;
}

void CZelvane_PhotoDlg::OnSysCommand(UINT nID, LPARAM lParam) {
    // The system keeps the low four bits of a command for itself.
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about;
        about.DoModal();
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
}

void CZelvane_PhotoDlg::OnPaint() {
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    // A minimized dialog draws its icon itself, centred in the client area.
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    const int iconWidth = ::GetSystemMetrics(SM_CXICON);
    const int iconHeight = ::GetSystemMetrics(SM_CYICON);
    RECT client;
    GetClientRect(&client);
    const int x = (client.right - client.left - iconWidth + 1) / 2;
    const int y = (client.bottom - client.top - iconHeight + 1) / 2;
    ::DrawIcon(dc.GetSafeHdc(), x, y, m_hIcon);
}

HCURSOR CZelvane_PhotoDlg::OnQueryDragIcon() {
    // The cursor shown while the minimized window is dragged.
    return static_cast<HCURSOR>(m_hIcon);
}

void CZelvane_PhotoDlg::OnOpenPicture() {
    UpdateData(TRUE);

    CFileDialog fileDialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kPictureFilter, m_hWnd);
    if (fileDialog.DoModal() != IDOK)
        return;

    // Released when the command ends, after the copy has been made.
    const std::unique_ptr<zelvane::PictureReader> reader = OpenPicture(fileDialog.GetPathName());
    if (!reader) {
        AfxMessageBox(kOpenFailed, MB_ICONEXCLAMATION | MB_OK);
        return;
    }

    // A thin picture's 0 side is made 1 pixel (or kept where it fits the
    // panel), so the copy never exceeds the panel; the label keeps the rule's numbers.
    // The checkboxes' DDX ints become the core's bools here.
    const zelvane::PictureFit fit = zelvane::FitPicture(*reader, m_stretchToFit != 0, m_twoBytesPerPixel != 0);
    const zelvane::PreviewSize& size = fit.rule;
    if (size.widthAdjusted)
        MessageBox(L"Image width adjusted to be an even number.", L"Note", MB_OK);

    const std::optional<zelvane::Picture> copy = FittedCopy(*reader, fit);
    if (!copy) {
        AfxMessageBox(kOpenFailed, MB_ICONEXCLAMATION | MB_OK);
        return;
    }
    m_preview.SetBitmap(CreateBitmapFromPicture(*copy));

    wchar_t label[64];
    std::swprintf(label, sizeof(label) / sizeof(label[0]), L"Height= %d, Width=%d", size.height, size.width);
    m_sizeLabel = label;

    UpdateData(FALSE);
    // A smaller picture must leave nothing of a larger one on screen.
    Invalidate(TRUE);
}

void CZelvane_PhotoDlg::OnSavePicture() {
    UpdateData(TRUE);

    // Nothing to save yet: say so before asking for a file, so none is touched.
    if (!m_preview.GetBitmap()) {
        AfxMessageBox(L"Open a picture before saving.", MB_ICONEXCLAMATION | MB_OK);
        return;
    }

    CFileDialog fileDialog(FALSE, L"zlv", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kLcdBitmapFilter, m_hWnd);
    if (fileDialog.DoModal() != IDOK)
        return;

    // The file appears at its path only once it is complete; a failure
    // below leaves any file of that name as it was. File errors reach the
    // framework's handler, which reports them.
    const zelvane::LcdMode mode = zelvane::LcdModeFor(m_twoBytesPerPixel != 0);
    const auto file = OpenLcdBitmapFile(fileDialog.GetPathName(), mode);

    const OwnedBitmap copy(static_cast<HBITMAP>(
        ::CopyImage(m_preview.GetBitmap(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    if (!copy)
        throw std::runtime_error("The picture could not be copied for saving.");
    const zelvane::Picture picture = PictureFromBitmap(copy.Get());

    zelvane::WriteLcdBitmapPicture(*file, picture, mode);
    MessageBox(L"Save to file complete.", nullptr, MB_OK);
}
