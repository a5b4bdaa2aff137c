/*
 * Supplies the wording of the notifications shown after a download or an upload. Each public
 * function passes its four texts to in_language, which reads the language from the request's
 * headers and picks one of them. The functions share one signature, so the request handlers can
 * pass them on as plain function pointers; a changed signature would have to be changed there too.
 */
#include "vek/plugin/filex/data/FileExchangeNotices.hpp"

#include "vek/utils/RequestLanguage.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <cpprest/http_headers.h>

namespace orv::vek::filex {

namespace {

// One notice in English, French, Dutch and German, as written (their spellings are the texts
// the pages' users know).
struct Texts {
    // The brace lists below fill these fields by position: English, French, Dutch, German.
    // Swapping two fields would compile and show the wrong language.
    const char* en;
    const char* fr;
    const char* nl;
    const char* de;
};

// Compares the whole code without regard to letter case: "NL" gives the Dutch text, while a longer
// code such as "nl-be" would match nothing and give the English one.
std::string in_language(const web::http::http_headers& headers, const Texts& texts)
{
    const std::string language = language::get_request_language(headers);
    // English is not in this list because it is the fallback after the loop.
    for (const auto& [code, text] : {std::pair{"fr", texts.fr}, std::pair{"nl", texts.nl}, std::pair{"de", texts.de}}) {
        if (boost::algorithm::iequals(language, code)) {
            return text;
        }
    }
    return texts.en;
}

}  // namespace

std::string download_success_title(const web::http::http_headers& headers)
{
    // Accented letters stand in plain char literals, so the encoding used for the source and by
    // the compiler decides the bytes that are shown.
    return in_language(headers, {"Download complete", "Téléchargement effectué", "Download voltooid",
                                 "Herunterladen abgeschlossen"});
}

std::string download_success_text(const web::http::http_headers& headers)
{
    return in_language(headers, {"The file has been downloaded", "Le fichier a été téléchargé",
                                 "Het bestand is gedownload", "Die file wurde heruntergeladen"});
}

std::string download_failure_title(const web::http::http_headers& headers)
{
    return in_language(headers, {"Download failed", "Echec du téléchargement", "Download mislukt",
                                 "Herunterladen fehlgeschlagen"});
}

std::string download_failure_text(const web::http::http_headers& headers)
{
    return in_language(headers, {"The file could not be downloaded", "Le ficher ne peut pas être téléchagé",
                                 "Het bestand kan niet worden gedownload",
                                 "Die file konnte nicht heruntergeladen werden"});
}

std::string upload_success_title(const web::http::http_headers& headers)
{
    return in_language(headers, {"Upload complete", "Le téléchargement a été effectué", "Upload voltooid",
                                 "Hochgeladen abgeschlossen"});
}

std::string upload_success_text(const web::http::http_headers& headers)
{
    return in_language(headers, {"The file has been uploaded", "Le fichier a été téléchargé",
                                 "Het bestand is geüpload", "Die file wurde hochgeladen"});
}

std::string upload_failure_title(const web::http::http_headers& headers)
{
    return in_language(headers, {"Upload failed", "Echec du téléchargement", "Upload mislukt",
                                 "Hochladen fehlgeschlagen"});
}

std::string upload_failure_text(const web::http::http_headers& headers)
{
    return in_language(headers, {"The file could not be uploaded", "Le ficher ne peut pas être téléchagé",
                                 "Het bestand kan niet worden geüpload", "Die file konnte nicht hochgeladen werden"});
}

}  // namespace orv::vek::filex
