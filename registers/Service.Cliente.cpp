/*
 * Keeps the people of TB_PESSOA, clients and suppliers alike, separated by emitter through
 * ID_EMPRESA, and creates them from NF-e documents. Searches and loads fill a TTabelaMemoria for
 * the caller, who edits the row, runs doValidar and saves with doGravar. doImportarXml reads each
 * file into a TNFe and passes it to doImportarDestinatario, which inserts the recipient unless its
 * document is already registered for that emitter. doImportarFornecedor works on the issuer
 * instead and reuses a row it finds. New rows are written under the rcProximoNumero key rule.
 */
#include "registers/Service.Cliente.h"
#include "engine/docs/Docs.Funcoes.h"

#include "core/Helper.Excecao.h"
#include "db/DataModule.Dados.h"
#include "db/Dataset.Factory.h"
#include "db/Tabela.Memoria.h"
#include "engine/model/NFe.Classes.h"
#include "engine/xml/NFe.XmlReader.h"
#include "registers/Service.Cadastro.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
// Zero or a negative id means the current emitter held by dmDados(), so the result depends on that
// shared value at the moment of the call.
int Empresa(int aIdEmpresa) {
  return aIdEmpresa > 0 ? aIdEmpresa : dmDados()->fIdEmpresaEmissora;
}
// Common last step of the loads that may lead to an edit: marks the key the UPDATE is built on and
// sets a six-digit mask for showing the id. The null test lets it run on a dataset without the
// column.
void doPosCarga(TTabelaMemoria *aCDS) {
  TServiceCadastro::doMarcaChave(aCDS, TServiceCliente::CHAVE);
  if (TCampo *c = aCDS->FindField(TServiceCliente::CHAVE)) c->FormatoExibicao = QStringLiteral("000000");
}
// Restores the leading zeros a postal code loses as an integer: 1310100 becomes "01310100".
QString Cep(int aCep) {
  return QStringLiteral("%1").arg(aCep, 8, 10, QChar('0'));
}
} // namespace

// Erros is not part of the text. When files failed, the last two counts add up to less than the
// first, and the caller has to show the list itself.
QString TResultadoImportacao::Texto() const {
  return QStringLiteral("XML(s) Lido(s): %1\r\nRegistro(s) inserido(s): %2\r\nRegistro(s) duplicado(s): %3")
      .arg(Lidos)
      .arg(Inseridos)
      .arg(Duplicados);
}

// There is no filter on ATIVO, CLIENTE or FORNECEDOR, so an empty term lists inactive people and
// suppliers of the emitter too.
void TServiceCliente::doConsultarClientes(const QString &aTermo, TTabelaMemoria *aCDS, int aIdEmpresa,
                                          iConexaoPtr aConexao) {
  auto ds = TServiceCadastro::Novo(aConexao)->Select(QStringLiteral("*"))->From(TABELA);
  ds->Where(QStringLiteral("ID_EMPRESA = :ID"))->ParamInteger(QStringLiteral("ID"), Empresa(aIdEmpresa));
  // The parentheses keep the OR branches under the emitter filter. AND binds tighter than OR, so
  // without them a match on document or e-mail would bring in rows of other emitters. The document
  // term is cut to 14 characters, the length of a CNPJ without punctuation.
  if (!aTermo.isEmpty())
    ds->WhereAdd((QStringLiteral("AND (") + TServiceCadastro::doCondicaoLike(QStringLiteral("NOME"), QStringLiteral("NOME"), aConexao) + " OR " + TServiceCadastro::doCondicaoLike(QStringLiteral("CNPJ_CPF"), QStringLiteral("CNPJ"), aConexao) + " OR " + TServiceCadastro::doCondicaoLike(QStringLiteral("EMAIL"), QStringLiteral("EMAIL"), aConexao) + ")"))
        ->ParamString(QStringLiteral("NOME"), TServiceCadastro::doPadraoLike(aTermo))
        ->ParamString(QStringLiteral("CNPJ"), TServiceCadastro::doPadraoLike(aTermo.left(14)))
        ->ParamString(QStringLiteral("EMAIL"), TServiceCadastro::doPadraoLike(aTermo));
  ds->OrderAsc(QStringLiteral("NOME"))->OpenSQL(aCDS);
  doPosCarga(aCDS);
}

// Only rows with ATIVO "S" qualify and only the listed columns are loaded. doPosCarga is not run,
// so the key stays unmarked: the result serves for picking a person, not for editing one.
void TServiceCliente::doPesquisaAutoComplete(const QString &aTermo, TTabelaMemoria *aCDS,
                                             int aIdEmpresa, iConexaoPtr aConexao) {
  auto ds = TServiceCadastro::Novo(aConexao)
                ->Select(QStringLiteral("DISTINCT ID_PESSOA, NOME, UF, CNPJ_CPF, CONSUMIDOR_FINAL, CONTRIBUINTE"))
                ->From(TABELA)
                ->Where(QStringLiteral("ATIVO = :STATUS AND ID_EMPRESA = :ID"))
                ->ParamString(QStringLiteral("STATUS"), QStringLiteral("S"))
                ->ParamInteger(QStringLiteral("ID"), Empresa(aIdEmpresa));
  if (!aTermo.isEmpty())
    ds->WhereAdd((QStringLiteral("AND (") + TServiceCadastro::doCondicaoLike(QStringLiteral("NOME"), QStringLiteral("NOME"), aConexao) + " OR " + TServiceCadastro::doCondicaoLike(QStringLiteral("CNPJ_CPF"), QStringLiteral("CNPJ"), aConexao) + ")"))
        ->ParamString(QStringLiteral("NOME"), TServiceCadastro::doPadraoLike(aTermo))
        ->ParamString(QStringLiteral("CNPJ"), TServiceCadastro::doPadraoLike(aTermo.left(14)));
  // The limit applies after the sort, so the 20 rows are the first by name among the matches.
  ds->OrderAsc(QStringLiteral("NOME"))->Limit(20)->OpenSQL(aCDS);
}

// An unknown id leaves aCDS without a row, which is what doDuplicar tests with IsVazia.
void TServiceCliente::doConsultarPorId(int aId, TTabelaMemoria *aCDS, iConexaoPtr aConexao) {
  TServiceCadastro::doCarregaPorChave(TABELA, CHAVE, aId, aCDS, aConexao);
  doPosCarga(aCDS);
}

void TServiceCliente::doCarregaCampos(TTabelaMemoria *aCDS, iConexaoPtr aConexao) {
  TServiceCadastro::doCarregaCampos(TABELA, CHAVE, aCDS, aConexao);
  doPosCarga(aCDS);
}

// The comparison is exact, so the document must be passed in the form in which it is stored,
// punctuation included. The same document under another emitter does not count.
bool TServiceCliente::IsDocumentoJaExiste(const QString &aDocumento, int aIdEmpresa,
                                          iConexaoPtr aConexao) {
  return TServiceCadastro::Novo(aConexao)
             ->Select(QStringLiteral("COUNT(*)"))
             ->From(TABELA)
             ->Where(QStringLiteral("CNPJ_CPF = :CNPJ AND ID_EMPRESA = :ID"))
             ->ParamString(QStringLiteral("CNPJ"), aDocumento)
             ->ParamInteger(QStringLiteral("ID"), Empresa(aIdEmpresa))
             ->ToResultInteger() > 0;
}

void TServiceCliente::doExcluir(int aId, iConexaoPtr aConexao) {
  TServiceCadastro::doExcluirPorChave(TABELA, CHAVE, QStringLiteral("ID"), aId, aConexao);
}

// Only assigns values: the caller must already have the new row current in aCDS.
void TServiceCliente::doNovoRegistro(TTabelaMemoria *aCDS, int aIdEmpresa) {
  // Columns the dataset lacks are skipped, because FindField's null answer is tested before the
  // assignment.
  const auto atribui = [aCDS](const char *aCampo, const QVariant &aValor) {
    if (TCampo *c = aCDS->FindField(QString::fromLatin1(aCampo))) c->doAtribui(aValor);
  };
  atribui("ID_EMPRESA", Empresa(aIdEmpresa));
  atribui("ATIVO", QStringLiteral("S"));
  atribui("TIPO_PESSOA", QStringLiteral("J"));
  atribui("CONTRIBUINTE", QStringLiteral("N"));
  atribui("CONSUMIDOR_FINAL", 0);
  atribui("CLIENTE", QStringLiteral("S"));
  atribui("FORNECEDOR", QStringLiteral("N"));
}

// Stops at the first failing check, so the user gets one message at a time in the order of the
// tests. doGravar does not run these checks; the caller has to do so before saving.
QStringList TServiceCliente::doValidar(TTabelaMemoria *aCDS) {
  const auto texto = [aCDS](const char *c) { return TServiceCadastro::Texto(aCDS, QString::fromLatin1(c)); };
  if (texto("NOME").isEmpty()) throw EVelarix(QStringLiteral("Informe a RAZÃO SOCIAL !"));
  if (texto("CNPJ_CPF").isEmpty()) throw EVelarix(QStringLiteral("Informe a CNPJ/CPF !"));
  // A person's number is checked by its digits: a typing slip would reach the invoice.
  QString documento = texto("CNPJ_CPF");
  // Punctuation goes first because the length then picks the check: "123.456.789-09" leaves 11
  // characters and is tested as a CPF, while "12.345.678/0001-95" leaves 14 and skips that test. A
  // non-empty answer from ValidarCPF means refusal.
  documento.remove(QRegularExpression(QStringLiteral("[./\\- ]")));
  if (documento.size() <= 11 && !ValidarCPF(documento).isEmpty())
    throw EVelarix(QStringLiteral("CPF inválido !"));
  if (texto("CEP").size() < 8) throw EVelarix(QStringLiteral("Informe o CEP !"));
  if (texto("ENDERECO").isEmpty()) throw EVelarix(QStringLiteral("Informe a RUA !"));
  if (texto("NUMERO").isEmpty()) throw EVelarix(QStringLiteral("Informe o NÚMERO !"));
  // CIDADE holds the city's IBGE code and MUNICIPIO its name.
  if (texto("CIDADE").isEmpty()) throw EVelarix(QStringLiteral("Informe o CÓDIGO IBGE !"));
  if (texto("MUNICIPIO").isEmpty()) throw EVelarix(QStringLiteral("Informe o CIDADE !"));
  if (texto("BAIRRO").isEmpty()) throw EVelarix(QStringLiteral("Informe o BAIRRO !"));
  QStringList avisos;
  if (texto("CONTRIBUINTE") == QStringLiteral("S") && texto("IE_RG").isEmpty())
    avisos << QStringLiteral("Cliente contribuinte de ICMS faltando Inscrição Estadual !");
  return avisos;
}

int TServiceCliente::doGravar(TTabelaMemoria *aCDS, iConexaoPtr aConexao) {
  // A row in browse state enters edit here, so that the emitter rule below covers it as well.
  if (!aCDS->IsInserindo() && !aCDS->IsEditando()) aCDS->Edit();
  if (aCDS->IsEditando()) {
    // An existing client stays with its emitter.
    TCampo *empresa = aCDS->FieldByName(QStringLiteral("ID_EMPRESA"));
    // Putting the old value back undoes a change of emitter made while editing. Where no emitter
    // was stored before, the new value stands.
    if (empresa->ValorAntigo().isValid() && !empresa->ValorAntigo().isNull())
      empresa->doAtribui(empresa->ValorAntigo());
  }
  return TServiceCadastro::doGravar(aCDS, TABELA, CHAVE, TRegraChave::rcProximoNumero, {}, {}, aConexao)
      .toInt();
}

void TServiceCliente::doDuplicar(int aId, TTabelaMemoria *aDestino, iConexaoPtr aConexao) {
  TTabelaMemoria origem;
  doConsultarPorId(aId, &origem, aConexao);
  if (origem.IsVazia()) throw EVelarix(QStringLiteral("Cliente não encontrado !"));
  TServiceCadastro::doClonar(&origem, aDestino);
  // The clone carries the source's id, so it is cleared to let the save give the copy its own.
  // ID_EMPRESA still holds the source's emitter at this point, and the caller sets the new one
  // before saving.
  aDestino->FieldByName(CHAVE)->doLimpaValor();
}

QString TServiceCliente::doTextoDuplicar(const QString &aNome) {
  return QStringLiteral("Deseja DUPLICAR o Cliente \"%1\" ?").arg(aNome);
}

QString TServiceCliente::doTextoImportar(const QString &aRazaoSocial) {
  return QStringLiteral("Deseja IMPORTAR os clientes para o Emissor \n%1 ?").arg(aRazaoSocial);
}

bool TServiceCliente::doImportarDestinatario(const TNFe &aNFe, int aIdEmpresa, iConexaoPtr aConexao) {
  const TDest &d = aNFe.Dest;
  // Resolved once, so that the duplicate check and the ID_EMPRESA written below refer to the same
  // emitter.
  const int empresa = Empresa(aIdEmpresa);
  if (IsDocumentoJaExiste(d.CNPJCPF, empresa, aConexao)) return false;
  TTabelaMemoria t;
  doCarregaCampos(&t, aConexao);
  t.Append();
  const auto atribui = [&t](const char *aCampo, const QVariant &aValor) {
    t.FieldByName(QString::fromLatin1(aCampo))->doAtribui(aValor);
  };
  const TEndereco &e = d.EnderDest;
  atribui("NOME", d.xNome.toUpper());
  atribui("ATIVO", QStringLiteral("S"));
  // A document of 14 characters is a CNPJ and gives a company ("J"); another length gives a person
  // ("F").
  atribui("TIPO_PESSOA", d.CNPJCPF.size() == 14 ? QStringLiteral("J") : QStringLiteral("F"));
  atribui("CONTRIBUINTE", d.IE.trimmed().isEmpty() ? QStringLiteral("N") : QStringLiteral("S"));
  atribui("CNPJ_CPF", d.CNPJCPF);
  atribui("IE_RG", d.IE);
  atribui("FONE", e.fone);
  atribui("ENDERECO", e.xLgr.toUpper());
  atribui("COMPLEMENTO", e.xCpl.toUpper());
  atribui("BAIRRO", e.xBairro.toUpper());
  atribui("MUNICIPIO", e.xMun.toUpper());
  atribui("UF", e.UF.toUpper());
  atribui("NUMERO", e.nro);
  atribui("CIDADE", e.cMun);
  atribui("CEP", Cep(e.CEP));
  atribui("EMAIL", d.email.toLower());
  atribui("CLIENTE", QStringLiteral("S"));
  atribui("FORNECEDOR", QStringLiteral("N"));
  atribui("ID_EMPRESA", empresa);
  atribui("CONSUMIDOR_FINAL", aNFe.Ide.indFinal == cfConsumidorFinal ? 1 : 0);
  const TEntrega &g = aNFe.Entrega;
  // A street or a document is enough to treat the delivery address as present. Without either,
  // CEP_ENTREGA gets "0" rather than the "00000000" Cep would make of zero; the other delivery
  // columns are copied in both cases.
  const bool temEntrega = !g.xLgr.isEmpty() || !g.CNPJCPF.isEmpty();
  atribui("CEP_ENTREGA", temEntrega ? Cep(g.CEP) : QStringLiteral("0"));
  atribui("ENDERECO_ENTREGA", g.xLgr.toUpper());
  atribui("COMPLEMENTO_ENTREGA", g.xCpl.toUpper());
  atribui("BAIRRO_ENTREGA", g.xBairro.toUpper());
  atribui("MUNICIPIO_ENTREGA", g.xMun.toUpper());
  atribui("UF_ENTREGA", g.UF.toUpper());
  atribui("NUMERO_ENTREGA", g.nro);
  atribui("CIDADE_ENTREGA", g.cMun);
  TServiceCadastro::doGravar(&t, TABELA, CHAVE, TRegraChave::rcProximoNumero, {}, {}, aConexao);
  return true;
}

int TServiceCliente::doImportarFornecedor(const TNFe &aNFe, int aIdEmpresa, bool *aNovo,
                                          iConexaoPtr aConexao) {
  const TEmit &em = aNFe.Emit;
  const int empresa = Empresa(aIdEmpresa);
  // Resolved here because the statements below go straight to TFactoryDataset rather than through
  // TServiceCadastro::Novo.
  const iConexaoPtr conexao = aConexao ? aConexao : dmDados()->fConexao;
  // Runs before the insert to look for the issuer and again after it to learn the new id. MAX
  // gives NULL when nothing matches, which COALESCE turns into 0; with several matches the highest
  // id is taken.
  const auto idExistente = [&] {
    return int(TFactoryDataset::New()
                   ->Connection(conexao)
                   ->Sql(QStringLiteral("SELECT COALESCE(MAX(ID_PESSOA), 0) FROM TB_PESSOA WHERE "
                                        "ID_EMPRESA = :E AND CNPJ_CPF = :D"))
                   ->ParamInteger(QStringLiteral("E"), empresa)
                   ->ParamString(QStringLiteral("D"), em.CNPJCPF)
                   ->ToResultInteger());
  };
  // Only FORNECEDOR changes on a row that exists. Its name, address and CLIENTE flag stay, so one
  // person can be client and supplier at once.
  if (const int id = idExistente(); id > 0) {
    TFactoryDataset::New()
        ->Connection(conexao)
        ->Sql(QStringLiteral("UPDATE TB_PESSOA SET FORNECEDOR = 'S' WHERE ID_PESSOA = :ID"))
        ->ParamInteger(QStringLiteral("ID"), id)
        ->ExecSQL();
    if (aNovo) *aNovo = false;
    return id;
  }
  TTabelaMemoria t;
  doCarregaCampos(&t, aConexao);
  t.Append();
  const auto atribui = [&t](const char *aCampo, const QVariant &aValor) {
    t.FieldByName(QString::fromLatin1(aCampo))->doAtribui(aValor);
  };
  const TEndereco &e = em.enderEmit;
  atribui("NOME", em.xNome.toUpper());
  atribui("ATIVO", QStringLiteral("S"));
  atribui("TIPO_PESSOA", em.CNPJCPF.size() == 14 ? QStringLiteral("J") : QStringLiteral("F"));
  atribui("CONTRIBUINTE", em.IE.trimmed().isEmpty() ? QStringLiteral("N") : QStringLiteral("S"));
  atribui("CNPJ_CPF", em.CNPJCPF);
  atribui("IE_RG", em.IE);
  atribui("FONE", e.fone);
  atribui("ENDERECO", e.xLgr.toUpper());
  atribui("COMPLEMENTO", e.xCpl.toUpper());
  atribui("BAIRRO", e.xBairro.toUpper());
  atribui("MUNICIPIO", e.xMun.toUpper());
  atribui("UF", e.UF.toUpper());
  atribui("NUMERO", e.nro);
  atribui("CIDADE", e.cMun);
  atribui("CEP", Cep(e.CEP));
  // These two flags are the reverse of what doImportarDestinatario writes.
  atribui("CLIENTE", QStringLiteral("N"));
  atribui("FORNECEDOR", QStringLiteral("S"));
  atribui("ID_EMPRESA", empresa);
  atribui("CONSUMIDOR_FINAL", 0);
  atribui("CEP_ENTREGA", QStringLiteral("0"));
  TServiceCadastro::doGravar(&t, TABELA, CHAVE, TRegraChave::rcProximoNumero, {}, {}, aConexao);
  if (aNovo) *aNovo = true;
  // The document had no row before the insert, so the lookup now finds the new one.
  return idExistente();
}

// A failing file does not stop the others: a std::exception raised while reading or saving it
// becomes one entry in Erros. A recipient inserted from an earlier file counts as a duplicate when
// a later file of the same list repeats it.
TResultadoImportacao TServiceCliente::doImportarXml(const QStringList &aArquivos, int aIdEmpresa,
                                                    const std::function<void(const QString &)> &aProgresso,
                                                    iConexaoPtr aConexao) {
  TResultadoImportacao r;
  // Taken from the list before a file is opened, so failed files are included: of 10 files, 7
  // inserted and 2 duplicates leave 1 entry in Erros.
  r.Lidos = int(aArquivos.size());
  for (int i = 0; i < aArquivos.size(); ++i) {
    // This call stands outside the try, so an exception from the callback ends the whole import.
    if (aProgresso) aProgresso(QStringLiteral("Lendo %1 de %2 XMLs ...").arg(i + 1).arg(aArquivos.size()));
    try {
      QFile f(aArquivos[i]);
      if (!f.open(QIODevice::ReadOnly))
        throw EVelarix(QStringLiteral("Não foi possível ler o arquivo %1 !").arg(aArquivos[i]));
      const QByteArray bytes = f.readAll();
      // Files that declare a single-byte encoding are read as such, all others as UTF-8.
      const QByteArray cabecalho = bytes.left(100).toLower();
      const QString texto = cabecalho.contains("iso-8859-1") || cabecalho.contains("windows-1252")
                                ? QString::fromLatin1(bytes)
                                : QString::fromUtf8(bytes);
      TNFe nfe;
      TNFeXmlReader leitor(&nfe);
      leitor.SetArquivo(texto);
      // A document without a recipient number is refused before it can be looked up or stored with
      // an empty CNPJ_CPF.
      if (!leitor.LerXml() || nfe.Dest.CNPJCPF.trimmed().isEmpty())
        throw EVelarix(QStringLiteral("Arquivo %1 não contém NF-e com destinatário !")
                           .arg(QFileInfo(aArquivos[i]).fileName()));
      if (doImportarDestinatario(nfe, aIdEmpresa, aConexao))
        ++r.Inseridos;
      else
        ++r.Duplicados;
    } catch (const std::exception &e) {
      r.Erros << QFileInfo(aArquivos[i]).fileName() + QStringLiteral(": ") + MensagemDaExcecao(e);
    }
  }
  return r;
}
